/*
 * Runs the X-ray spectrum window: it builds the entry groups (nominal energy, target, filter
 * thickness and material), a plot with a cross-hair read-out, and the buttons that lead to the
 * save, TMR and results windows through the workbench. Form_Load reads Lead.dat into spectrum_
 * and, on failure, keeps the message in leadFailure_, which blocks every computation until some
 * filter file has been read by chooseFilterMaterial. Command1 runs compute, which validates the
 * boxes, computes the spectrum into spectrum_, writes it to the working folder and plots it. The
 * save and TMR buttons are enabled only after such a run, and disabled again by Clear or a failed
 * write. An application-wide event filter sends the arrow keys to the read-out cursor.
 */
#include "form2.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSvgRenderer>
#include <filesystem>
#include <vector>

#include "core/format.h"
#include "core/run_files.h"
#include "fonts.h"
#include "form1.h"
#include "form3.h"
#include "form5.h"
#include "messages.h"
#include "picture_box.h"
#include "spectrum_plot.h"
#include "style.h"
#include "tuning_entry.h"
#include "workbench.h"

namespace {

using style::twipsRect;

using style::makeLabel;

// A sunken panel with no text, in the window's own font; the panels give the groups their
// backgrounds.
QLabel* makePanel(QWidget* parent, const char* name, QRect geometry) {
  QLabel* panel = makeLabel(parent, name, QString(), geometry, parent->font());
  style::makePanel(panel);
  return panel;
}

// A plain line edit, named so that findChild and the tab order can reach it.
QLineEdit* makeTextBox(QWidget* parent, const char* name, QRect geometry, const QFont& font) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(geometry);
  box->setFont(font);
  return box;
}

// The tooltip is optional; a null pointer leaves the button without one.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                        const QFont& font, const char* toolTip = nullptr) {
  QPushButton* button = style::makeButton(parent, name, caption, geometry, font);
  if (toolTip) button->setToolTip(QString::fromUtf8(toolTip));
  return button;
}

// The light cyan background is also given to the options made inside the frame, so the group reads
// as one block.
QGroupBox* makeFrame(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                     const QFont& font) {
  auto* frame = new QGroupBox(caption, parent);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setGeometry(geometry);
  frame->setFont(font);
  style::setBackground(frame, style::lightCyan());
  return frame;
}

// An invalid colour, the default, leaves the caption in the style's default text colour; BLACK
// relies on this.
QRadioButton* makeOption(QGroupBox* frame, const char* name, const QString& caption, QRect geometry,
                         const QFont& font, const QColor& captionColour = QColor()) {
  auto* option = new QRadioButton(caption, frame);
  option->setObjectName(QString::fromLatin1(name));
  option->setGeometry(geometry);
  option->setFont(font);
  style::setBackground(option, style::lightCyan());
  if (captionColour.isValid()) style::setForeground(option, captionColour);
  return option;
}

// Selecting an option from code runs its click handler only when the selection changes.
void select(QRadioButton* option) { option->setChecked(true); }

// The drawing of Image1, rendered from its vector source at the box's size.
QPixmap renderPicture(const QString& resource, QSize size) {
  // The white fill shows through wherever the drawing leaves the box transparent.
  QPixmap pixmap(size);
  pixmap.fill(Qt::white);
  // The renderer scales the drawing to the whole pixmap, so the size of the box decides the size
  // of the picture.
  QSvgRenderer renderer(resource);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

}  // namespace

// The window has no parent, so it is a top-level window of its own, destroyed by whoever owns the
// Form2 object.
Form2::Form2(Workbench& workbench) : QWidget(nullptr), workbench_(workbench) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("  High Energy X-ray spectrum by Schiff's formula"));
  style::makeFixedWindow(this, style::twipsSize(15360, 11250));
  setFont(fonts::font(fonts::timesNewRoman, 9.75));
  // buildControls must come before addSpectrumWindowEntries and Form_Load, because both of them
  // use Picture3 and the option and text pointers it sets.
  buildControls();
  addSpectrumWindowEntries(*this, *Picture3, workbench_);  // "自動調整…" and the plot's save menu
  qApp->installEventFilter(this);  // key preview: the window sees key presses before its controls
  // Form_Load runs after the handlers are connected, so its select calls run the preset handlers.
  Form_Load();
  style::centreOnScreen(this);
}

// The filter is removed here, so that key events sent after destruction no longer reach a deleted
// window.
Form2::~Form2() { qApp->removeEventFilter(this); }

void Form2::buildControls() {
  // These fonts are shared by the tables below; the button table holds references to them, so they
  // must outlive it.
  const QFont times11 = fonts::font(fonts::timesNewRoman, 11.25);
  const QFont times14 = fonts::font(fonts::timesNewRoman, 14.25);
  const QFont gothic11 = fonts::font(fonts::roundedGothic, 11.25);
  const QFont gothic12 = fonts::font(fonts::roundedGothic, 12);

  // Panels first, so that they lie behind the frames, boxes and buttons.
  makePanel(this, "Label1", twipsRect(12600, 3960, 2535, 3255));
  // These panels are created first because of how Qt stacks siblings: later widgets lie above
  // earlier ones.
  makePanel(this, "Label2", twipsRect(9000, 7680, 6135, 3135));
  makePanel(this, "Label5", twipsRect(240, 8040, 3015, 2775));
  makePanel(this, "Label6", twipsRect(3240, 8040, 3255, 2775));
  makePanel(this, "Label7", twipsRect(6480, 8040, 2295, 2775));

  // The plot with its read-out and cross-hair lines.
  Picture3 = new PictureBox(this);
  Picture3->setObjectName(QStringLiteral("Picture3"));
  // Geometry is given in twips and converted by twipsRect; the plot's own coordinates come from
  // setScale.
  Picture3->setGeometry(twipsRect(240, 240, 12135, 7095));
  Picture3->setScale(spectrum_plot::scaleLeft, spectrum_plot::scaleTop, spectrum_plot::scaleRight,
                     spectrum_plot::scaleBottom);
  Picture3->setBackgroundColour(Qt::white);
  Picture3->setDrawFont(fonts::font(fonts::timesNewRoman, 15.75));
  Picture3->clear();
  // The read-out controls are children of the picture, so their twips positions are shifted by the
  // picture's client origin to land inside its drawing area.
  const QPoint inPicture = Picture3->clientOrigin();
  Label14 = makeLabel(Picture3, "Label14", QStringLiteral("Photon energy"),
                      twipsRect(240, 6729, 1275, 255).translated(inPicture), times11);
  Text3 = makeTextBox(Picture3, "Text3", twipsRect(1680, 6720, 855, 330).translated(inPicture),
                      times11);
  Label13 = makeLabel(Picture3, "Label13", QStringLiteral("MeV"),
                      twipsRect(2640, 6729, 390, 225).translated(inPicture), font());
  Label15 = makeLabel(Picture3, "Label15", QStringLiteral("Relative Photon Fluence"),
                      twipsRect(3480, 6729, 2145, 255).translated(inPicture), times11);
  Text4 = makeTextBox(Picture3, "Text4", twipsRect(5760, 6720, 855, 330).translated(inPicture),
                      times11);
  // The yellow marks the two boxes that only show values; they are rewritten by updateCursor.
  for (QLineEdit* box : {Text3, Text4}) style::setBackground(box, style::lightYellow());
  Line1 = new LineControl(Picture3, QStringLiteral("Line1"));
  Line2 = new LineControl(Picture3, QStringLiteral("Line2"));
  // The ends are in the plot's scale units. Line1 is the horizontal cross-hair and Line2 the
  // vertical one. Both start hidden (Form_Load) and are moved by updateCursor.
  Line1->setEnds(0, 500, spectrum_plot::plotRight, 500);
  Line2->setEnds(10000, 0, 10000, spectrum_plot::plotTop);
  // The picture reports the mouse position in its scale units, which Picture3_MouseMove tests
  // against the plot area.
  connect(Picture3, &PictureBox::mouseMoved, this, &Form2::Picture3_MouseMove);

  // Title and picture on the right.
  QLabel* title =
      makeLabel(this, "Label21", QStringLiteral("Corvane"), twipsRect(12600, 360, 2520, 465),
                fonts::font(fonts::timesNewRoman, 20.25, false, true));
  style::setForeground(title, style::red());
  const QFont italic15 = fonts::font(fonts::timesNewRoman, 15.75, false, true);
  style::setForeground(makeLabel(this, "Label19", QStringLiteral("Calculation by"),
                                 twipsRect(12720, 1080, 1905, 345), italic15),
                       style::darkGrey());
  style::setForeground(makeLabel(this, "Label16", QStringLiteral("Schiff's formula"),
                                 twipsRect(12840, 1440, 2025, 345), italic15),
                       style::darkGrey());
  QLabel* image = makeLabel(this, "Image1", QString(), twipsRect(12600, 2160, 2535, 1695), font());
  image->setFrameStyle(QFrame::Box | QFrame::Plain);
  // The picture is rendered once at the label's content size; the window has a fixed size, so it
  // is never rendered again.
  image->setPixmap(
      renderPicture(QStringLiteral(":/images/linac.svg"), image->contentsRect().size()));

  // Curve colour, listed RED, MAGENTA, GREEN, CYAN, BLUE, BLACK from the top.
  QGroupBox* Frame1 = makeFrame(this, "Frame1", QStringLiteral("Draw Color"),
                                twipsRect(12840, 4200, 2055, 2775), times11);
  const QFont colourFont = fonts::font(fonts::timesNewRoman, 11.25, true);
  // Option, caption, top [twips], caption colour (invalid: the default).
  const struct {
    // The address of the Form2 member that receives the new option, so one loop can fill all six
    // pointers.
    QRadioButton** option;
    const char* name;
    const char* caption;
    int top;
    QColor colour;
  } colours[] = {
      {&Option1, "Option1", "RED", 480, style::red()},
      {&Option4, "Option4", "MAGENTA", 840, QColor(255, 0, 255)},
      {&Option3, "Option3", "GREEN", 1200, QColor(0, 160, 0)},
      {&Option5, "Option5", "CYAN", 1560, QColor(0, 192, 192)},
      {&Option2, "Option2", "BLUE", 1920, style::blue()},
      {&Option6, "Option6", "BLACK", 2280, QColor()},
  };
  // The tops step by 360 twips, so the options stack evenly inside Frame1, in the order of the
  // table.
  for (const auto& c : colours)
    *c.option = makeOption(Frame1, c.name, QString::fromUtf8(c.caption),
                           twipsRect(360, c.top, 1500, 300), colourFont, c.colour);

  // Buttons.
  Check1 = new QCheckBox(QStringLiteral("これを基準スペクトルとする"), this);
  // Its state is passed to the computation in SpectrumEntries as the fourth field.
  Check1->setObjectName(QStringLiteral("Check1"));
  Check1->setGeometry(twipsRect(9360, 7920, 3615, 255));
  Check1->setFont(fonts::font(fonts::meiryo, 11.25));
  style::setBackground(Check1, style::lightCyan());
  // Button, caption, position [twips], font, tooltip.
  const struct {
    // The address of the member pointer the loop fills.
    QPushButton** button;
    const char* name;
    const char* caption;
    QRect place;
    // A reference to the local fonts above, so the table cannot outlive buildControls.
    const QFont& font;
    const char* toolTip;
  } buttons[] = {
      {&Command1, "Command1", "Ｘ線スペクトル 計算・表示", twipsRect(9360, 8280, 4215, 495),
       gothic12, " Draw spectrum graph "},
      {&Command4, "Command4", "このスペクトルデータを保存", twipsRect(9360, 8880, 4215, 495),
       gothic12, nullptr},
      {&Command5, "Command5", "TMR ,  TPR 20,10   計算", twipsRect(9360, 9480, 4215, 495), gothic12,
       " Draw spectrum graph "},
      {&Command6, "Command6", "ＴＭＲ ,  TPR 20,10   表示・比較", twipsRect(9360, 10080, 4215, 495),
       gothic12, nullptr},
      {&Command3, "Command3", "Clear", twipsRect(13920, 8640, 975, 1095), times14,
       " Clear spectra graphs "},
      {&Command2, "Command2", "Exit", twipsRect(13920, 10080, 975, 495), times14, " bye bye "},
  };
  // The buttons are created in table order, which is not the tab order; that is set at the end of
  // buildControls.
  for (const auto& b : buttons)
    *b.button = makeButton(this, b.name, QString::fromUtf8(b.caption), b.place, b.font, b.toolTip);

  // Entry groups.
  QLabel* heading = makeLabel(this, "Label4", QStringLiteral("高エネルギーＸ線　設定条件"),
                              twipsRect(240, 7680, 8535, 405), fonts::font(fonts::meiryo, 12));
  // The heading reuses the panel look of the surrounding Label5 to Label7.
  style::makePanel(heading);
  heading->setAlignment(Qt::AlignCenter);

  // The five energy options; each one's handler, connected later, fills the boxes with that
  // energy's preset.
  QGroupBox* Frame2 = makeFrame(this, "Frame2", QStringLiteral("公称エネルギー"),
                                twipsRect(600, 8160, 2415, 1695), gothic11);
  const struct {
    QRadioButton** option;
    const char* name;
    const char* caption;
    int top;
  } energies[] = {
      {&Option7, "Option7", " 4 MV", 360},     {&Option8, "Option8", " 6 MV", 600},
      {&Option9, "Option9", "10 MV", 840},     {&Option12, "Option12", "15 MV", 1080},
      {&Option15, "Option15", "その他", 1320},
  };
  // Options in one QGroupBox are mutually exclusive, so Frame2 and Frame3 form two independent
  // groups.
  for (const auto& e : energies)
    *e.option = makeOption(Frame2, e.name, QString::fromUtf8(e.caption),
                           twipsRect(240, e.top, 1800, 240), gothic11);
  // Text2 holds the electron energy in MeV, read by compute and machineParameters as the energy
  // entry.
  Text2 = makeTextBox(this, "Text2", twipsRect(1080, 10320, 1095, 375), times14);

  // The target options; each one's handler writes its atomic number into Text5.
  QGroupBox* Frame3 = makeFrame(this, "Frame3", QStringLiteral("ターゲット材質"),
                                twipsRect(3840, 8160, 2295, 1695), gothic11);
  const struct {
    QRadioButton** option;
    const char* name;
    const char* caption;
    // Heights differ per option, so the entries of this table are not evenly spaced.
    int top, height;
  } targets[] = {
      {&Option10, "Option10", "銅", 340, 270},
      {&Option11, "Option11", "タングステン", 640, 225},
      {&Option14, "Option14", "白金", 855, 255},
      {&Option13, "Option13", "その他", 1200, 270},
  };
  // Option13 ("その他") clears the Z box, where the other target options fill it.
  for (const auto& t : targets)
    *t.option = makeOption(Frame3, t.name, QString::fromUtf8(t.caption),
                           twipsRect(240, t.top, 1900, t.height), gothic11);
  // Text5 holds the target's atomic number Z.
  Text5 = makeTextBox(this, "Text5", twipsRect(4920, 10320, 1095, 375), times14);

  // Text1 holds the filter thickness in mm, passed as the third entry.
  Text1 = makeTextBox(this, "Text1", twipsRect(7080, 9720, 975, 375), times14);

  // The captions of the entry groups [twips].
  const auto captions =
      style::makeLabels(this, {
                                  {"Label18", "電子加速エネルギー", 720, 9960, 2025, 225, gothic11},
                                  {"Label17", "MeV", 2280, 10320, 495, 255, times11},
                                  {"Label3", "原子番号", 4080, 9960, 900, 225, gothic11},
                                  {"Label20", "Z =", 4320, 10365, 330, 285, times11},
                                  {"Label8", "平坦化フィルタ", 6840, 8400, 1680, 240, gothic11},
                                  {"Label9", "（材質：鉛）", 6960, 8760, 1440, 240, gothic11},
                                  {"Label11", "平均厚", 7200, 9240, 720, 240, gothic11},
                                  {"Label12", "mm", 8160, 9720, 420, 315, times11},
                              });
  style::setBackground(captions.value(QStringLiteral("Label17")), style::lightCyan());  // opaque

  // The filter material, below the thickness: lead, copper, iron (steel), tungsten, aluminium.
  FilterMaterial = new QComboBox(this);
  // The combo box lists every material from core::materials, each with its id as item data;
  // showFilterMaterial finds the entry by that id.
  FilterMaterial->setObjectName(QStringLiteral("FilterMaterial"));
  // It sits below the thickness box, in the place of the material caption Label9 shows.
  FilterMaterial->setGeometry(twipsRect(6600, 10230, 1935, 390));
  FilterMaterial->setFont(gothic11);
  for (const core::MaterialInfo& info : core::materials())
    FilterMaterial->addItem(
        QString::fromUtf8(info.japaneseName.data(), static_cast<int>(info.japaneseName.size())),
        static_cast<int>(info.id));
  // activated is emitted only for a choice made by the user, so setCurrentIndex from code never
  // reads a data file.
  connect(FilterMaterial, &QComboBox::activated, this, [this](int index) {
    // The item data holds the material's id, turned back into core::Material.
    chooseFilterMaterial(static_cast<core::Material>(FilterMaterial->itemData(index).toInt()));
  });

  // Design-time selections, made before the handlers are connected.
  Option8->setChecked(true);
  Option11->setChecked(true);

  // toggled fires for both the option that gains and the one that loses the check; only the
  // gaining option runs its handler.
  const auto onSelect = [this](QRadioButton* option, void (Form2::*handler)()) {
    connect(option, &QRadioButton::toggled, this, [this, handler](bool checked) {
      if (checked) (this->*handler)();
    });
  };
  onSelect(Option7, &Form2::Option7_Click);
  onSelect(Option8, &Form2::Option8_Click);
  onSelect(Option9, &Form2::Option9_Click);
  onSelect(Option12, &Form2::Option12_Click);
  onSelect(Option15, &Form2::Option15_Click);
  onSelect(Option10, &Form2::Option10_Click);
  onSelect(Option11, &Form2::Option11_Click);
  onSelect(Option14, &Form2::Option14_Click);
  onSelect(Option13, &Form2::Option13_Click);
  // Command6 is connected like the others; enableResultsButton is the one place that enables it.
  connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
  connect(Command3, &QPushButton::clicked, this, &Form2::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form2::Command4_Click);
  connect(Command5, &QPushButton::clicked, this, &Form2::Command5_Click);
  connect(Command6, &QPushButton::clicked, this, &Form2::Command6_Click);

  // Tab order: the entry boxes, then the buttons.
  QWidget* order[] = {Text2,    Text5,    Text1,    Check1,   Command1,
                      Command4, Command5, Command6, Command3, Command2};
  // Each box or button is chained to the next, from Text2 down to Exit.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

// Puts the window in its starting state: lead coefficients, filter lead, empty plot, presets and
// hidden read-out.
void Form2::Form_Load() {
  core::LeadTable table;
  // The lead table is always read, whatever material was chosen before, since the filter is reset
  // to lead below.
  const core::Status lead = core::readLeadTable(
      toFsPath(workbench_.filePath(QStringLiteral("Lead.dat"))), table, spectrum_.leadAttenuation);
  if (!lead.ok()) {
    // The window still opens (results and exit stay usable), but nothing is computed without
    // the lead coefficients: an unfiltered spectrum would be silently wrong.
    leadFailure_ = localiseSystemTexts(QString::fromStdString(lead.failure().message));
    // The failure is shown once here and again at each compute while leadFailure_ stays set.
    workbench_.messages().show(*leadFailure_, MessageSink::Icon::Exclamation);
  }
  // Set without chooseFilterMaterial, which would read the file a second time.
  spectrum_.filterMaterial = core::Material::lead;
  showFilterMaterial();
  Picture3->clear();
  spectrum_plot::drawSpectrumFrame(*Picture3);
  // The spectrum count starts at zero; compute raises it by one for each spectrum it computes.
  spectrum_.spectrumCount = 0;
  // Option1 has no handler, so this only sets the curve colour to red.
  select(Option1);
  // Selecting Option9 runs Option9_Click, which selects Option10 (Text5 = "29") and writes Text1
  // "10.8" and Text2 "10.0". The next select(Option10) changes nothing, and Text1 is then
  // overwritten with "10.5".
  select(Option9);
  select(Option10);
  Text1->setText(QStringLiteral("10.5"));
  Text2->setText(QStringLiteral("10.0"));
  Text5->setText(QStringLiteral("29"));
  Text3->clear();
  Text4->clear();
  spectrumShown_ = false;
  Line1->hide();
  Line2->hide();
  setReadOutVisible(false);
  // Save and TMR stay disabled until compute succeeds.
  setEntryButtonsEnabled(false);
}

// The energy and fluence boxes and their captions are shown together, only while a spectrum is
// plotted.
void Form2::setReadOutVisible(bool visible) {
  for (QWidget* w : std::initializer_list<QWidget*>{Text3, Text4, Label13, Label14, Label15})
    w->setVisible(visible);
}

// Command4 saves the spectrum and Command5 starts the TMR run; both need a spectrum that compute
// has written to file.
void Form2::setEntryButtonsEnabled(bool enabled) {
  Command4->setEnabled(enabled);
  Command5->setEnabled(enabled);
}

// The first checked option decides, in the order RED, BLUE, GREEN, MAGENTA, CYAN; BLACK, or no
// option checked at all, gives black.
int Form2::curveColour() const {
  using namespace spectrum_plot;
  if (Option1->isChecked()) return lightRed;
  if (Option2->isChecked()) return lightBlue;
  if (Option3->isChecked()) return lightGreen;
  if (Option4->isChecked()) return lightMagenta;
  if (Option5->isChecked()) return lightCyan;
  return black;
}

MachineParameters Form2::machineParameters() const {
  // The box texts are passed as typed, unparsed; the material is the one last read successfully,
  // not the combo box's text.
  return {Text2->text(), Text5->text(), Text1->text(), spectrum_.filterMaterial};
}

// Fills the entry boxes, option groups and filter material from a parameter set.
void Form2::setMachineParameters(const MachineParameters& parameters) {
  // A box whose text stays the same is left alone (its cursor and undo history with it).
  for (auto [box, text] :
       {std::pair{Text2, &parameters.energy}, std::pair{Text5, &parameters.targetZ},
        std::pair{Text1, &parameters.filter}})
    if (box->text() != *text) box->setText(*text);
  // The option groups are matched to the new texts without running their handlers, which would
  // overwrite what was just set.
  showPresetsOf(parameters);
  // A new material is loaded only if it differs; if its file cannot be read, the former filter
  // stays.
  if (parameters.material != spectrum_.filterMaterial) chooseFilterMaterial(parameters.material);
}

// Returns true when the chosen material's coefficients are in spectrum_, and false when its file
// could not be read.
bool Form2::chooseFilterMaterial(core::Material material) {
  // After a failed Lead.dat, even choosing lead again reads its file, since leadFailure_ skips
  // this early return.
  if (material == spectrum_.filterMaterial && !leadFailure_) return true;
  const core::MaterialInfo& info = core::materialInfo(material);
  core::FilterTable table;
  core::LeadCoefficients coefficients{};
  // The material's data file is looked up in the workbench's folder; the table itself is read only
  // for the coefficients.
  const core::Status read =
      core::readFilterTable(toFsPath(workbench_.filePath(QString::fromLatin1(
                                info.dataFile.data(), static_cast<int>(info.dataFile.size())))),
                            table, coefficients);
  if (!read.ok()) {
    // Without the material's coefficients a spectrum through it would be silently wrong: the
    // former filter stays, and the choice shows it again.
    showFilterMaterial();
    workbench_.messages().show(localiseSystemTexts(QString::fromStdString(read.failure().message)),
                               MessageSink::Icon::Exclamation);
    return false;
  }
  // The chosen filter's coefficients replace the lead values in leadAttenuation, whatever the
  // material.
  spectrum_.leadAttenuation = coefficients;
  spectrum_.filterMaterial = material;
  // Clearing the failure lets compute run again, now with this filter.
  leadFailure_.reset();  // the coefficients of the chosen filter are at hand
  showFilterMaterial();
  return true;
}

// Makes the combo box and the Label9 caption show spectrum_.filterMaterial.
void Form2::showFilterMaterial() {
  // The blocker stops the combo box's signals while its index is set from code.
  const QSignalBlocker quiet(FilterMaterial);
  FilterMaterial->setCurrentIndex(
      FilterMaterial->findData(static_cast<int>(spectrum_.filterMaterial)));
  // The caption above the thickness names the filter's material ("（材質：鉛）" for lead, in its
  // own font); a longer name takes a smaller font so that it fits the caption's width.
  if (auto* caption = findChild<QLabel*>(QStringLiteral("Label9"))) {
    // Static and so taken only once, from the caption's design font, so each call starts from full
    // size rather than from a font an earlier, longer name had shrunk.
    static const QFont described = caption->font();
    const std::string_view name = core::materialInfo(spectrum_.filterMaterial).japaneseName;
    const QString text =
        QStringLiteral("（材質：%1）")
            .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    QFont font = described;
    // A pixel-sized font shrinks one pixel at a time, down to 8. A point-sized one (pixelSize ≤ 0)
    // shrinks 0.5 pt at a time while above 6 pt, so 11.25 pt can fall to 5.75. Past those limits
    // the text is left too wide.
    while (QFontMetrics(font).horizontalAdvance(text) > caption->width()) {
      if (font.pixelSize() > 8)
        font.setPixelSize(font.pixelSize() - 1);
      else if (font.pixelSize() <= 0 && font.pointSizeF() > 6.0)
        font.setPointSizeF(font.pointSizeF() - 0.5);
      else
        break;
    }
    caption->setFont(font);
    caption->setText(text);
  }
}

// The option groups name the beam the boxes hold: "10 MV" beside 12.263 MeV, or 銅 beside Z 74,
// would misname it. Selected without running their handlers, which would overwrite the boxes.
void Form2::showPresetsOf(const MachineParameters& parameters) {
  // All options of the group are blocked, because checking one also unchecks the previous option;
  // the blockers are released when the lambda returns.
  const auto selectQuietly = [](QRadioButton* chosen, std::initializer_list<QRadioButton*> group) {
    std::vector<QSignalBlocker> quiet;
    for (QRadioButton* option : group) quiet.emplace_back(option);
    chosen->setChecked(true);
  };
  // Only the leading number counts, and it must match exactly. "10.0" gives 10 and so Option9,
  // while "12.263" gives Option15 (その他).
  const double energy = core::leadingNumber(parameters.energy.toStdString());
  QRadioButton* energyOption = energy == 4.0    ? Option7
                               : energy == 6.0  ? Option8
                               : energy == 10.0 ? Option9
                               : energy == 15.0 ? Option12
                                                : Option15;
  selectQuietly(energyOption, {Option7, Option8, Option9, Option12, Option15});
  const double z = core::leadingNumber(parameters.targetZ.toStdString());
  // Z 29, 74 and 78 pick 銅, タングステン and 白金; any other value, including an empty box, picks その他.
  QRadioButton* targetOption = z == 29.0   ? Option10
                               : z == 74.0 ? Option11
                               : z == 78.0 ? Option14
                                           : Option13;
  selectQuietly(targetOption, {Option10, Option11, Option14, Option13});
}

// Steps the curve colour on in the order Option1 to Option6 (RED, BLUE, GREEN, MAGENTA, CYAN,
// BLACK); after BLACK it wraps to RED. With none checked, it checks RED.
void Form2::selectNextCurveColour() {
  QRadioButton* const colours[] = {Option1, Option2, Option3, Option4, Option5, Option6};
  for (std::size_t i = 0; i < std::size(colours); ++i)
    if (colours[i]->isChecked()) {
      colours[(i + 1) % std::size(colours)]->setChecked(true);
      return;
    }
  Option1->setChecked(true);
}

void Form2::Command1_Click() { compute(); }

// Returns true only if the spectrum was computed, written and plotted; each failure shows its
// message and returns false.
bool Form2::compute() {
  const core::SpectrumEntries entries{Text2->text().toStdString(), Text5->text().toStdString(),
                                      Text1->text().toStdString(), Check1->isChecked()};
  // The entries are checked before the lead state, so a bad entry is reported even while Lead.dat
  // is missing.
  if (const core::Status valid = core::checkSpectrumEntries(entries); !valid.ok()) {
    workbench_.messages().show(QString::fromStdString(valid.failure().message),
                               MessageSink::Icon::Exclamation);
    return false;
  }
  if (leadFailure_) {
    workbench_.messages().show(*leadFailure_, MessageSink::Icon::Exclamation);
    return false;
  }
  // The count goes up before the computation and is taken back on failure, so a failed run leaves
  // it as it was.
  ++spectrum_.spectrumCount;
  const core::Result<core::SchiffOutcome> computed =
      core::computeSchiffSpectrum(spectrum_, entries);
  if (!computed.ok()) {
    --spectrum_.spectrumCount;  // nothing was computed
    workbench_.messages().show(QString::fromStdString(computed.failure().message),
                               MessageSink::Icon::Exclamation);
    return false;
  }
  // The spectrum is written into the working folder.
  const core::Status written =
      core::writeSpectrumFile(spectrum_, entries, toFsPath(workbench_.workingFolder()));
  if (!written.ok()) {
    // S_SPCTL.dat does not hold this spectrum: neither save it nor start a run with it.
    setEntryButtonsEnabled(false);
    workbench_.messages().show(
        localiseSystemTexts(QString::fromStdString(written.failure().message)),
        MessageSink::Icon::Exclamation);
    return false;
  }
  const int colour = curveColour();
  // The new curve is drawn over the earlier ones; only Clear wipes the plot.
  spectrum_plot::plotSpectrum(*Picture3, spectrum_.relativeFluence, colour);
  Line2->setColour(style::paletteColour(colour));
  Line1->setColour(style::paletteColour(colour));
  // A read-out that stays at the earlier spectrum's values would be read as this one's.
  if (spectrumShown_ && cursorBin_ >= 1 && cursorBin_ <= core::kSpectrumBins) updateCursor();
  spectrumShown_ = true;
  setReadOutVisible(true);
  // Save and TMR are enabled only after a spectrum has been written to file.
  setEntryButtonsEnabled(true);
  return true;
}

// Exit deletes the run files from the workbench's folder and ends the program.
void Form2::Command2_Click() {
  // The guard lets the cleanup and endProgram run once, even when the close box and Exit both lead
  // here.
  if (exiting_) return;
  exiting_ = true;
  for (const char* name : {"S_SPCTL.dat", "New_result.dat", "B2F.dat"})
    QFile::remove(workbench_.filePath(QString::fromLatin1(name)));  // a missing file is normal
  workbench_.endProgram();
}

// Accepts the close and runs Exit's cleanup.
void Form2::closeEvent(QCloseEvent* event) {
  event->accept();
  Command2_Click();
}

// Wipes the plot and starts the spectrum count at zero again; no file on disk is touched.
void Form2::Command3_Click() {
  Picture3->clear();
  spectrum_plot::drawSpectrumFrame(*Picture3);
  spectrum_.spectrumCount = 0;
  spectrumShown_ = false;
  setReadOutVisible(false);
  setEntryButtonsEnabled(false);
}

// Command4 opens the save window, Command5 the TMR calculation window.
void Form2::Command4_Click() { workbench_.form3().openFromSpectrumWindow(); }

void Form2::Command5_Click() { workbench_.form5().openFromSpectrumWindow(); }

void Form2::Command6_Click() {
  // Opens the results window, then hides this window; Form1's Exit and close box show it again.
  workbench_.form1().openFromSpectrumWindow();
  hide();
}

// Called from elsewhere in the workbench; in this file Command6 is never enabled or disabled.
void Form2::enableResultsButton() { Command6->setEnabled(true); }

// Shows the window again, on top and with the focus.
void Form2::showAgain() {
  show();
  raise();
  activateWindow();
}

// Energy presets: the target option first (its own handler runs when the selection changes),
// then the boxes in the order given.
void Form2::Option7_Click() {
  // This selects tungsten first, so its handler writes Z; the preset then writes Z again and sets
  // both energy boxes.
  select(Option11);
  Text5->setText(QStringLiteral("74"));
  Text2->setText(QStringLiteral("4.0"));
  Text1->setText(QStringLiteral(" 4.5"));
}

void Form2::Option8_Click() {
  select(Option11);
  Text5->setText(QStringLiteral("74"));
  Text1->setText(QStringLiteral("6.5"));
  Text2->setText(QStringLiteral("6.0"));
}

void Form2::Option9_Click() {
  select(Option10);
  Text5->setText(QStringLiteral("29"));
  Text1->setText(QStringLiteral("10.8"));
  Text2->setText(QStringLiteral("10.0"));
}

void Form2::Option12_Click() {
  select(Option10);
  Text5->setText(QStringLiteral("29"));
  Text1->setText(QStringLiteral("17.5"));
  Text2->setText(QStringLiteral("15.0"));
}

// "Other energy" keeps copper, empties the energy boxes and puts the caret in Text2, ready for
// typing.
void Form2::Option15_Click() {
  select(Option10);
  Text5->setText(QStringLiteral("29"));
  Text1->clear();
  Text2->clear();
  Text2->setFocus();
}

// These three handlers only write Z; the energy and thickness boxes stay as they are.
void Form2::Option10_Click() { Text5->setText(QStringLiteral("29")); }
void Form2::Option11_Click() { Text5->setText(QStringLiteral("74")); }
void Form2::Option14_Click() { Text5->setText(QStringLiteral("78")); }

// For another target, Z is cleared for the user to type.
void Form2::Option13_Click() {
  Text5->clear();
  Text2->setFocus();  // the energy box, not the emptied Z box
}

// x and y are in the plot's scale units. Outside the plot area the cross-hair and read-out are
// hidden and emptied, but cursorBin_ keeps its value for the arrow keys.
void Form2::Picture3_MouseMove(double x, double y) {
  // Before any spectrum is plotted, or after Clear, the mouse does nothing.
  if (!spectrumShown_) return;
  if (!spectrum_plot::insidePlotArea(x, y)) {
    Picture3->unsetCursor();
    Line1->hide();
    Line2->hide();
    Text3->clear();
    Text4->clear();
    return;
  }
  Picture3->setCursor(Qt::CrossCursor);
  Line1->show();
  Line2->show();
  // The bin under the mouse becomes the cursor bin that the arrow keys then move from.
  cursorBin_ = spectrum_plot::cursorBinAt(x);
  updateCursor();
}

// Returns true when the key is taken. An arrow at the edge of 1…kSpectrumBins is still taken but
// leaves the bin in place, so the cursor stops rather than wraps.
bool Form2::Form_KeyDown(int keyCode) {
  // These are the codes that eventFilter gives to the left and right arrow keys.
  constexpr int left = 37, right = 39;
  if (!spectrumShown_ || (keyCode != left && keyCode != right)) return false;
  if (keyCode == right) {
    if (cursorBin_ + 1 > core::kSpectrumBins) return true;
    ++cursorBin_;
  } else {
    if (cursorBin_ - 1 < 1) return true;
    --cursorBin_;
  }
  updateCursor();
  return true;
}

// cursorBin_ must lie in 1…kSpectrumBins; both callers check this before moving it.
void Form2::updateCursor() {
  const int j = cursorBin_;
  // Fluence is drawn ×1000 in the plot's units, so the horizontal line is at the curve's height in
  // that bin.
  const double y = 1000.0 * spectrum_.relativeFluence[j];
  Line1->setEnds(0, y, spectrum_plot::plotRight, y);
  Line2->setEnds(core::binEnergy(j), 0, core::binEnergy(j), spectrum_plot::plotTop);
  // Each bin is 0.05 MeV wide and this shows its centre: bin 1 reads 0.025 and bin 20 reads 0.975.
  Text3->setText(QString::fromStdString(core::formatByPattern(j * 0.05 - 0.025, "#0.000")));
  // The relative fluence as a percentage: 0.1234 shows as "12.340".
  Text4->setText(QString::fromStdString(
      core::formatByPattern(spectrum_.relativeFluence[j] * 100.0, "##0.000")));
}

// Key preview: every key press aimed at a widget of this window passes here first. While a
// spectrum is shown the arrow keys move the cursor and are taken, except in a text box, where
// they also move the caret; elsewhere they would move an option group's selection and so
// silently run a preset that overwrites the entries.
bool Form2::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the events of the whole application, so it leaves every other event, and every
  // window but this one, alone.
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* target = static_cast<QWidget*>(watched);
  if (target->window() != this) return false;
  // A key is delivered first to the focus widget and then, if ignored, to its parents: preview
  // it only on its first delivery.
  QWidget* focus = QApplication::focusWidget();
  // With no focus widget in this window, every delivery is previewed.
  if (focus && focus->window() == this && target != focus) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  // Only the left and right arrows are mapped; every other key passes on unchanged.
  const int keyCode = key == Qt::Key_Left ? 37 : key == Qt::Key_Right ? 39 : 0;
  if (keyCode == 0) return false;
  const bool taken = Form_KeyDown(keyCode);
  // Returning false in a text box lets the line edit move its caret as well.
  return taken && !qobject_cast<QLineEdit*>(target);
}
