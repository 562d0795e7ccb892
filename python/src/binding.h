// Pieces the parts of the Python module share: failures raised as the package's exceptions
// (beamfit.errors), numpy arrays from the tables, and long work run off the interpreter's lock
// so that Ctrl-C (or an exception from a progress callback) stops it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/failure.h"
#include "core/materials.h"

namespace beamfit_python {

namespace py = pybind11;

// Raises the exception of beamfit.errors for `failure`'s kind, carrying its English text (with
// the file and the line), the Japanese reason, the file, line and column.
[[noreturn]] void raise(const core::Failure& failure);

template <class T>
T take(core::Result<T> result) {
  if (!result) raise(result.failure());
  return result.take();
}
inline void check(const core::Status& status) {
  if (!status) raise(status.failure());
}

// The material a word names ("lead", "Pb", "copper", "Cu", ...), or beamfit.errors.EntryError.
core::Material material(const std::string& word);
// The lower-case English name ("lead").
std::string materialName(core::Material material);

inline py::array_t<double> array(std::span<const double> values) {
  py::array_t<double> a(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), a.mutable_data());
  return a;
}
inline py::array_t<double> array(std::span<const double> values, py::ssize_t rows,
                                 py::ssize_t columns) {
  py::array_t<double> a({rows, columns});
  std::copy(values.begin(), values.end(), a.mutable_data());
  return a;
}

// Runs `work` on a thread of its own while this (the interpreter's) thread waits without the
// lock, looking every 50 ms for a signal (Ctrl-C raises KeyboardInterrupt there) and calling
// `tick` (which may call back into Python). A signal or an exception from `tick` sets `cancel`,
// waits for `work` to end and is then raised; otherwise `work`'s value (or its C++ exception) is
// returned. `tick` is called once more after `work` ends, so a last progress report is seen.
template <class Work>
auto interruptible(Work&& work, std::atomic<bool>& cancel, const std::function<void()>& tick = {})
    -> decltype(work()) {
  using Value = decltype(work());
  std::optional<Value> value;
  std::exception_ptr failed;
  std::mutex m;
  std::condition_variable ended;
  bool done = false;
  std::thread worker([&] {
    try {
      value.emplace(work());
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard lock(m);
    done = true;
    ended.notify_all();
  });
  std::optional<py::error_already_set> raised;
  for (bool finished = false; !finished;) {
    {
      py::gil_scoped_release unlocked;
      std::unique_lock lock(m);
      finished = ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
    }
    if (raised) continue;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (tick) tick();
    } catch (py::error_already_set& e) {
      raised.emplace(std::move(e));
      cancel = true;
    }
  }
  worker.join();
  if (raised) throw std::move(*raised);
  if (failed) std::rethrow_exception(failed);
  return std::move(*value);
}

void registerFiles(py::module_& m);
void registerLibrary(py::module_& m);
void registerFit(py::module_& m);
void registerCompare(py::module_& m);

}  // namespace beamfit_python
