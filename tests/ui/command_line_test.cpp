// SPDX-License-Identifier: MIT
#include "ui/command_line.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

// How `tidex` reads its arguments, and what the program answers without opening a window.
class CommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    void arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");  // what the answer starts with
        const int open = int(CommandLine::Action::Open), help = int(CommandLine::Action::Help),
                  version = int(CommandLine::Action::Version), mistake = int(CommandLine::Action::Mistake);
        const QString cwd = QDir::currentPath();
        QTest::newRow("nothing") << QStringList{} << open << QString() << QString();
        QTest::newRow("an absolute file") << QStringList{"/d/a.dxf"} << open << "/d/a.dxf" << QString();
        QTest::newRow("a relative file")
            << QStringList{"sub/a.dxf"} << open << cwd + "/sub/a.dxf" << QString();
        QTest::newRow("a file after --")
            << QStringList{"--", "-a.dxf"} << open << cwd + "/-a.dxf" << QString();
        QTest::newRow("--help") << QStringList{"--help"} << help << QString()
                                << "Usage: tidex [options] [FILE]\n";
        QTest::newRow("-h with a file") << QStringList{"a.dxf", "-h"} << help << QString() << "Usage: tidex";
        QTest::newRow("--version") << QStringList{"--version"} << version << QString()
                                   << "tidex 1.1\nLicense MIT: <https://opensource.org/licenses/MIT>\n";
        QTest::newRow("-V") << QStringList{"-V"} << version << QString()
                            << "tidex 1.1\nLicense MIT: <https://opensource.org/licenses/MIT>\n";
        QTest::newRow("two files")
            << QStringList{"a.dxf", "b.dxf"} << mistake << QString()
            << "tidex: give at most one FILE\nTry 'tidex --help' for more information.\n";
        QTest::newRow("an unknown option")
            << QStringList{"--bogus"} << mistake << QString()
            << "tidex: Unknown option 'bogus'.\nTry 'tidex --help' for more information.\n";
    }
    void arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, file);
        QFETCH(QString, text);
        const CommandLine line = parseCommandLine(QStringList{"tidex"} + arguments);
        QCOMPARE(int(line.action), action);
        QCOMPARE(line.file, file);
        QVERIFY2(line.text.startsWith(text), qPrintable(line.text));
        if (text.isEmpty()) QCOMPARE(line.text, QString());
        QCOMPARE(exitStatus(line.action), action == int(CommandLine::Action::Mistake) ? 2 : 0);
    }

    void programAnswersWithoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");  // the start of standard output
        QTest::addColumn<QString>("err");  // the start of standard error
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: tidex [options] [FILE]\n"
                                << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0
                                   << "tidex 1.1\nLicense MIT: <https://opensource.org/licenses/MIT>\n"
                                   << "";
        QTest::newRow("a mistake") << QStringList{"a.dxf", "b.dxf"} << 2 << ""
                                   << "tidex: give at most one FILE\n";
        // Qt's own options are taken out before the arguments are read.
        QTest::newRow("a toolkit option and --version")
            << QStringList{"-platform", "offscreen", "--version"} << 0 << "tidex 1.1\n"
            << "";
    }
    // With no display to reach, a program that tried to open its window would abort.
    void programAnswersWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess tidex;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        tidex.setProcessEnvironment(environment);
        tidex.start(TIDEX_BINARY, arguments);
        QVERIFY(tidex.waitForFinished(20000));
        const QString stdOut = QString::fromLocal8Bit(tidex.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(tidex.readAllStandardError());
        QCOMPARE(tidex.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tidex.exitCode(), status);
        for (const auto& [seen, wanted] : {std::pair{stdOut, out}, std::pair{stdErr, err}}) {
            if (wanted.isEmpty())
                QVERIFY2(seen.isEmpty(), qPrintable(seen));
            else
                QVERIFY2(seen.startsWith(wanted), qPrintable(seen));
        }
    }

    // Started with its standard streams closed, the window puts /dev/null on them before it
    // opens anything, so what Qt prints lands nowhere rather than in a file it opened.
    void windowStartsWithTheStandardStreamsClosed() {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QProcess tidex;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", config.path());
        tidex.setProcessEnvironment(environment);
        tidex.start("/bin/sh", {"-c", "exec \"$0\" <&- >&- 2>&-", TIDEX_BINARY});
        QVERIFY(tidex.waitForStarted(20000));
        const QString fds = QString("/proc/%1/fd/").arg(tidex.processId());
        auto guarded = [&] {
            for (const char* fd : {"0", "1", "2"})
                if (QFile::symLinkTarget(fds + fd) != "/dev/null") return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(guarded(), 5000);
        QTest::qWait(300);  // the window is up and running, not ended
        QCOMPARE(tidex.state(), QProcess::Running);
        QVERIFY(guarded());
        tidex.kill();
        QVERIFY(tidex.waitForFinished(20000));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
