// Start-up of the test application: where the data file is looked for, a
// data file that cannot be opened, the main form rendered to a PNG, and
// the program itself run from its command line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QWidget>

#include "app/AppStartup.h"
#include "tests/app/AppTestEnvironment.h"
#include "ui/Application.h"

using namespace qdb;
using namespace qdb::testing;

namespace {

using StartupTest = SampleFileTest;

TEST_F(StartupTest, TheStoredFileNameIsLookedForInTheProgramsFolderUnlessAnotherIsGiven) {
  TfMain::SetDataFile("");
  const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
  EXPECT_EQ(TfMain::DataFileFor("SystemMenu.XDB"), programDir + "/SystemMenu.XDB");
  EXPECT_EQ(TfMain::DataFileFor("/data/Other.XDB"), "/data/Other.XDB");
  TfMain::SetDataFile("/data/Given.XDB");
  EXPECT_EQ(TfMain::DataFileFor("SystemMenu.XDB"), "/data/Given.XDB");
}

TEST_F(StartupTest, ADataFileThatCannotBeOpenedIsReportedWithTheEnginesReason) {
  struct Case {
    const char* name;
    const char* contents;  // nullptr: the file does not exist
  };
  for (const Case& c : {Case{"Missing.XDB", nullptr}, Case{"NotATable.XDB", "just some text\n"}}) {
    const std::string file = c.contents ? folder.Write(c.name, c.contents) : folder.File(c.name);
    const std::string reason = OpenDataFile(file)->GetLastError().AsString();
    ASSERT_FALSE(reason.empty()) << c.name;

    TStartOptions options;
    options.dataFile = file;
    TDialogScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(CreateMainForm(options));
    ASSERT_EQ(script.Shown().size(), 1u) << c.name;
    EXPECT_EQ(script.Shown()[0].Text, "Cannot open the data file '" + file + "': " + reason);
    EXPECT_EQ(fMain, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
  }
}

// Whether a rectangle of the image holds dark pixels (text).
bool HasInk(const QImage& image, const QRect& r) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 100) return true;
  return false;
}

TEST_F(StartupTest, TheRenderedMainFormShowsTheTablesRowsInTheGrid) {
  TStartOptions options;
  options.dataFile = path;
  options.renderPng = folder.File("main.png");
  ASSERT_EQ(RunMainForm(options), 0);
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(options.renderPng)));
  ASSERT_NE(fMain, nullptr);
  EXPECT_EQ(image.size(), fMain->Peer()->size());

  // A cell of the first column, in image coordinates.
  TDBGrid* grid = fMain->DBGrid1;
  const QPoint origin = grid->Peer()->mapTo(fMain->Peer(), QPoint(0, 0));
  auto cell = [&](int row) {
    const TRect r = grid->CellRect(0, row);
    return QRect(origin.x() + r.Left, origin.y() + r.Top, r.Width(), r.Height());
  };
  // Twelve rows of text, then empty rows.
  for (int row = 0; row < 12; ++row) EXPECT_TRUE(HasInk(image, cell(row))) << row;
  EXPECT_FALSE(HasInk(image, cell(12)));
  // The texts differ where the rows do: rows 2 and 3 both say ACC, row 6
  // says INV (row 1 is the selected cell, drawn highlighted).
  EXPECT_EQ(image.copy(cell(1)), image.copy(cell(2)));
  EXPECT_NE(image.copy(cell(2)), image.copy(cell(5)));
  const QRect current = cell(0);
  EXPECT_EQ(image.pixelColor(current.left() + 1, current.bottom() - 1), QColor(10, 36, 106));
}

TEST_F(StartupTest, TheProgramRendersItsMainFormOrSaysWhyItCannot) {
  auto run = [](const QStringList& args, QString& err) {
    QProcess program;
    program.start(QDB_APP_PROGRAM, args);
    EXPECT_TRUE(program.waitForFinished(120000));
    err = QString::fromUtf8(program.readAllStandardError());
    return program.exitCode();
  };
  QString err;
  const QString png = QString::fromStdString(folder.File("program.png"));
  EXPECT_EQ(run({"--data", QString::fromStdString(path), "--render-png", png}, err), 0) << err.toStdString();
  // The same picture as the form created here on the same file.
  TStartOptions options;
  options.dataFile = path;
  options.renderPng = folder.File("here.png");
  ASSERT_EQ(RunMainForm(options), 0);
  QImage fromProgram;
  QImage fromHere;
  ASSERT_TRUE(fromProgram.load(png));
  ASSERT_TRUE(fromHere.load(QString::fromStdString(options.renderPng)));
  EXPECT_EQ(fromProgram, fromHere);

  const std::string missing = folder.File("Missing.XDB");
  const std::string reason = OpenDataFile(missing)->GetLastError().AsString();
  EXPECT_EQ(run({"--data", QString::fromStdString(missing), "--render-png", png}, err), 1);
  EXPECT_NE(err.toStdString().find(reason), std::string::npos) << err.toStdString();

  EXPECT_EQ(run({"--colour", "blue"}, err), 2);
  EXPECT_TRUE(err.contains("unknown argument: --colour")) << err.toStdString();
}

}  // namespace
