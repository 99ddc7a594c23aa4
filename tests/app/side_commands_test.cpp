// "データ確認", "使い方" and the logo: what each hands to the desktop, and the
// status line when there is no data folder.

#include "app/fonts.h"
#include "app/home_page.h"
#include "collect/run_control.h"
#include "form_harness.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kabuka {

using test::control;
using test::FormHarness;

namespace {

QLabel* statusLine(dl_form& form) {
  return control<QLabel>(form, QStringLiteral("Label1"));
}

QColor textColour(const QLabel* shown) {
  return shown->palette().color(QPalette::WindowText);
}

void click(dl_form& form, const char* name) {
  QTest::mouseClick(control<QWidget>(form, QLatin1String(name)), Qt::LeftButton);
}

// Switches the working folder for one test and back.
class WorkingFolder {
public:
  explicit WorkingFolder(const QString& folder) : m_previous(QDir::currentPath()) {
    QDir::setCurrent(folder);
  }
  ~WorkingFolder() { QDir::setCurrent(m_previous); }

private:
  QString m_previous;
};

}  // namespace

class SideCommandsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { installGothicSubstitute(); }

  void dataCheckWithoutTheFolderSaysSoAndOpensNothing_data();
  void dataCheckWithoutTheFolderSaysSoAndOpensNothing();
  void dataCheckOpensAnEmptyFolderAndLeavesTheStatusLine();
  void dataCheckOpensTheConfiguredFolder();
  void helpOpensReadmeInTheWorkingFolderOncePerClick();
  void logoOpensTheHomePage_data();
  void logoOpensTheHomePage();
  void commandsWorkDuringARun();
  void homePageUrl_data();
  void homePageUrl();
};

void SideCommandsTest::dataCheckWithoutTheFolderSaysSoAndOpensNothing_data() {
  QTest::addColumn<bool>("fileInItsPlace");
  QTest::newRow("nothing there") << false;
  QTest::newRow("a file, not a folder") << true;
}

void SideCommandsTest::dataCheckWithoutTheFolderSaysSoAndOpensNothing() {
  QFETCH(bool, fileInItsPlace);
  FormHarness harness;
  if (fileInItsPlace) {
    QVERIFY(test::writeBytes(harness.programFolder() + QStringLiteral("/kabuka"), "x"));
  }
  dl_form& form = harness.load();
  form.setLabel1Colour(kRed);

  click(form, "Command1");

  QCOMPARE(statusLine(form)->text(), QStringLiteral("収集されているデータはありません。"));
  QCOMPARE(textColour(statusLine(form)), QColor(0, 0, 255));
  QVERIFY(harness.opener.opened.isEmpty());
}

void SideCommandsTest::dataCheckOpensAnEmptyFolderAndLeavesTheStatusLine() {
  FormHarness harness;
  QVERIFY(QDir(harness.programFolder()).mkdir(QStringLiteral("kabuka")));
  dl_form& form = harness.load();
  form.setLabel1Colour(kRed);
  form.setLabel1Caption(QStringLiteral("前の表示"));

  click(form, "Command1");
  click(form, "Command1");

  const QUrl folder = QUrl::fromLocalFile(harness.programFolder() + QStringLiteral("/kabuka/"));
  QCOMPARE(harness.opener.opened, QList<QUrl>({folder, folder}));
  QCOMPARE(statusLine(form)->text(), QStringLiteral("前の表示"));
  QCOMPARE(textColour(statusLine(form)), QColor(255, 0, 0));
}

void SideCommandsTest::dataCheckOpensTheConfiguredFolder() {
  FormHarness harness;
  QVERIFY(QDir(harness.programFolder()).mkpath(QStringLiteral("prices/db")));
  harness.writeSettings(
      {QStringLiteral("株価データベースフォルダパス,./prices/db/"), QStringLiteral("EOF,EOF")});
  dl_form& form = harness.load();

  click(form, "Command1");

  QCOMPARE(
      harness.opener.opened,
      QList<QUrl>({QUrl::fromLocalFile(harness.programFolder() + QStringLiteral("/prices/db/"))}));
  QVERIFY(statusLine(form)->text().isEmpty());
}

void SideCommandsTest::helpOpensReadmeInTheWorkingFolderOncePerClick() {
  test::TempFolder elsewhere;
  const WorkingFolder cwd(elsewhere.path());
  FormHarness harness;
  dl_form& form = harness.load();

  for (int i = 0; i < 3; ++i) {
    click(form, "help_cmd");
  }

  const QUrl readme = QUrl::fromLocalFile(QDir(elsewhere.path()).absoluteFilePath("readme.txt"));
  QCOMPARE(harness.opener.opened, QList<QUrl>({readme, readme, readme}));
  QVERIFY(statusLine(form)->text().isEmpty());
}

void SideCommandsTest::logoOpensTheHomePage_data() {
  QTest::addColumn<QString>("daySite");
  QTest::addColumn<QString>("overrideUrl");
  QTest::addColumn<QString>("expected");
  QTest::newRow("data server from settei.txt") << "http://127.0.0.1:8123/kabu/kabu2/kabuka_db/"
                                               << ""
                                               << "http://127.0.0.1:8123/";
  QTest::newRow("built-in data server") << ""
                                        << ""
                                        << "http://127.0.0.1:9/";
  QTest::newRow("fixed at build time") << "http://127.0.0.1:8123/kabu/kabu2/kabuka_db/"
                                       << "http://127.0.0.1/about.html"
                                       << "http://127.0.0.1/about.html";
}

void SideCommandsTest::logoOpensTheHomePage() {
  QFETCH(QString, daySite);
  QFETCH(QString, overrideUrl);
  QFETCH(QString, expected);
  FormHarness harness;
  harness.setHomePageOverride(overrideUrl);
  if (!daySite.isEmpty()) {
    harness.writeSettings(
        {QStringLiteral("日毎株価取得サイト,") + daySite, QStringLiteral("EOF,EOF")});
  }
  dl_form& form = harness.load();

  click(form, "Image1");
  click(form, "Image1");

  QCOMPARE(harness.opener.opened, QList<QUrl>({QUrl(expected), QUrl(expected)}));
  QVERIFY(statusLine(form)->text().isEmpty());
}

// None of the commands is locked by a run, and none of them touches it; the data
// check's message replaces the run's status until the run writes its next one.
void SideCommandsTest::commandsWorkDuringARun() {
  FormHarness harness;
  dl_form& form = harness.load();
  ctrl_enable_sub(form, kFalse);
  form.setLabel1Caption(QStringLiteral("日付指定：2016年03月15日の日毎株価収集処理中"));

  click(form, "Command1");
  click(form, "help_cmd");
  click(form, "Image1");

  QCOMPARE(statusLine(form)->text(), QStringLiteral("収集されているデータはありません。"));
  QCOMPARE(harness.opener.opened.size(), 2);
  QCOMPARE(form.stop_flg(), kFalse);
}

void SideCommandsTest::homePageUrl_data() {
  QTest::addColumn<QString>("daySite");
  QTest::addColumn<QString>("builtIn");
  QTest::addColumn<QString>("overrideUrl");
  QTest::addColumn<QString>("expected");
  const QString builtIn = QStringLiteral("http://localhost/kabu/kabu2/kabuka_db/");
  QTest::newRow("built-in") << "" << builtIn << ""
                            << "http://localhost/";
  QTest::newRow("configured host and port")
      << "http://prices.example:8080/kabu/kabu2/kabuka_db/" << builtIn << ""
      << "http://prices.example:8080/";
  QTest::newRow("configured without trailing slash")
      << "http://prices.example/kabu" << builtIn << ""
      << "http://prices.example/";
  QTest::newRow("encrypted site stays encrypted")
      << "https://prices.example/kabu/kabu2/kabuka_db/" << builtIn << ""
      << "https://prices.example/";
  QTest::newRow("credentials are not passed on")
      << "http://user:secret@prices.example/kabu/" << builtIn << ""
      << "http://prices.example/";
  QTest::newRow("configured text names no host") << "kabu/kabu2/kabuka_db/" << builtIn << ""
                                                 << "http://localhost/";
  QTest::newRow("blanks around the configured URL")
      << "  http://prices.example/kabu/  " << builtIn << ""
      << "http://prices.example/";
  QTest::newRow("override wins") << "http://prices.example/kabu/" << builtIn
                                 << "http://home.example/index.html"
                                 << "http://home.example/index.html";
}

void SideCommandsTest::homePageUrl() {
  QFETCH(QString, daySite);
  QFETCH(QString, builtIn);
  QFETCH(QString, overrideUrl);
  QFETCH(QString, expected);
  QCOMPARE(kabuka::homePageUrl(daySite, builtIn, overrideUrl), QUrl(expected));
}

}  // namespace kabuka

QTEST_MAIN(kabuka::SideCommandsTest)
#include "side_commands_test.moc"
