// SPDX-License-Identifier: MIT
#include "ui/cleaning_run.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>

#include "cleaning/clean_pass.h"
#include "tests/support/slow_drawing.h"
#include "tests/ui/ui_test_support.h"

using tidex::test::readFile;
using tidex::test::SlowDrawing;
using tidex::test::writeFile;

namespace {

// Enough faces to be read in several blocks, so the pass reports its progress more than once.
QByteArray largeDrawing(int faces) {
    QByteArray bytes = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    const QByteArray face = "0\r\n3DFACE\r\n8\r\nL\r\n10\r\n1.0\r\n20\r\n2.0\r\n30\r\n3.0\r\n";
    bytes.reserve(bytes.size() + face.size() * faces + 32);
    for (int i = 0; i < faces; ++i) bytes += face;
    return bytes + "0\r\nENDSEC\r\n0\r\nEOF\r\n";
}

struct Report {
    quint64 read, size;
    QThread* thread;
};

}  // namespace

class CleaningRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> files_;
    QString file(const QString& name) const { return files_->filePath(name); }

  private slots:
    void init() { files_ = std::make_unique<QTemporaryDir>(); }
    void cleanup() { files_.reset(); }

    // The result, the kept lines and every progress report reach the thread that owns the run,
    // the reports in order and the last one at the input's end.
    void reportsProgressAndResultOnItsOwnThread() {
        const int faces = 200000;
        const QByteArray drawing = largeDrawing(faces);
        QVERIFY(quint64(drawing.size()) > 2 * tidex::kProgressStep);
        writeFile(file("in.dxf"), drawing);
        CleaningRun run;
        std::vector<Report> reports;
        connect(&run, &CleaningRun::progressed, this, [&](quint64 read, quint64 size) {
            reports.push_back({read, size, QThread::currentThread()});
        });
        QSignalSpy finished(&run, &CleaningRun::finished);
        QVERIFY(run.start({}, file("in.dxf").toStdString(), file("out.dxf").toStdString()));
        QVERIFY(run.isRunning());
        QVERIFY(finished.wait(20000));
        QVERIFY(!run.isRunning());
        QCOMPARE(finished.count(), 1);

        const tidex::CleanResult& result = run.result();
        QVERIFY2(result.status.ok(), result.status.toString().c_str());
        QCOMPARE(result.faces, std::uint64_t(faces));
        QVERIFY(result.outputReplaced);
        const tidex::DataList list = run.takeList();
        // The head, ten lines a face, the extra face, the end of the section and of the file.
        QCOMPARE(list.size(), std::size_t(4 + faces * 10 + 2 + 4));
        QVERIFY(readFile(file("out.dxf")).startsWith("0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\n3DFACE\r\n"));

        QVERIFY(reports.size() >= 2);
        for (std::size_t i = 0; i < reports.size(); ++i) {
            QCOMPARE(reports[i].thread, QThread::currentThread());
            QCOMPARE(reports[i].size, quint64(drawing.size()));
            if (i > 0) QVERIFY(reports[i].read > reports[i - 1].read);
        }
        QCOMPARE(reports.back().read, quint64(drawing.size()));
    }

    // While one runs a second start is refused; a cancel ends the first as Cancelled with its
    // output untouched, and the run can start again afterwards.
    void refusesASecondStartAndCancels() {
        writeFile(file("out.dxf"), "old");
        SlowDrawing slow(file("slow.dxf").toStdString());
        CleaningRun run;
        run.setRegularFilesOnly(false);
        QSignalSpy finished(&run, &CleaningRun::finished);
        QVERIFY(run.start({}, file("slow.dxf").toStdString(), file("out.dxf").toStdString()));
        QTRY_VERIFY(slow.faces() > 0);
        QVERIFY(!run.start({}, file("slow.dxf").toStdString(), file("other.dxf").toStdString()));
        run.cancel();
        QVERIFY(finished.wait(20000));
        QCOMPARE(int(run.result().status.kind()), int(tidex::Status::Kind::Cancelled));
        QVERIFY(!run.result().outputReplaced);
        QCOMPARE(readFile(file("out.dxf")), QByteArray("old"));
        QCOMPARE(QDir(files_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
                 (QStringList{"out.dxf", "slow.dxf"}));

        writeFile(file("in.dxf"), largeDrawing(1));
        QVERIFY(run.start({}, file("in.dxf").toStdString(), file("out.dxf").toStdString()));
        QVERIFY(finished.wait(20000));
        QVERIFY(run.result().status.ok());
        QCOMPARE(run.result().faces, std::uint64_t(1));
    }

    // wait() ends the run then and there, with finished() emitted once, not again later.
    void waitFinishesOnce() {
        SlowDrawing slow(file("slow.dxf").toStdString());
        CleaningRun run;
        run.setRegularFilesOnly(false);
        QSignalSpy finished(&run, &CleaningRun::finished);
        QVERIFY(run.start({}, file("slow.dxf").toStdString(), file("out.dxf").toStdString()));
        QTRY_VERIFY(slow.faces() > 0);
        run.cancel();
        run.wait();
        QVERIFY(!run.isRunning());
        QCOMPARE(finished.count(), 1);
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!QFile::exists(file("out.dxf")));
    }

    // A run dropped while it works stops and leaves no output behind.
    void destroyedWhileRunningStops() {
        SlowDrawing slow(file("slow.dxf").toStdString());
        {
            CleaningRun run;
            run.setRegularFilesOnly(false);
            QVERIFY(run.start({}, file("slow.dxf").toStdString(), file("out.dxf").toStdString()));
            QTRY_VERIFY(slow.faces() > 0);
        }
        QTRY_VERIFY(slow.ended());
        QCOMPARE(QDir(files_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
                 QStringList{"slow.dxf"});
    }
};

QTEST_MAIN(CleaningRunTest)
#include "cleaning_run_test.moc"
