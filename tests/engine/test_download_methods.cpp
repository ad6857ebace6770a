// Rules both download methods keep alike, each case run by method one and
// method two against real servers on 127.0.0.1 and a real folder.

#include "engine/download_engine.h"
#include "engine/part_file.h"
#include "support/engine_fixture.h"
#include "support/loopback_http_server.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTest>

#include <sys/stat.h>

using namespace lumen;
using namespace lumen::test;
using Route = LoopbackHttpServer::Route;

namespace
{

const QByteArray HtmlPage = "<html><head><title>Sign in</title></head><body>form</body></html>";

// A body of the given size without a Content-Length.
Route unannounced(const QByteArray &bytes)
{
    Route r = LoopbackHttpServer::body(bytes);
    r.announceLength = false;
    return r;
}

// Every file in the folder but the sound files the fixture may put there.
QStringList filesIn(const EngineFixture &f)
{
    QStringList out;
    const auto entries =
        QDir(f.dir.path()).entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QFileInfo &fi : entries)
        if (!fi.fileName().endsWith(".wav"))
            out << fi.fileName();
    return out;
}

// Collects the engine's log lines while it lives, with its debug output on.
class EngineLog
{
public:
    EngineLog()
    {
        s_lines = &m_lines;
        QLoggingCategory::setFilterRules(QStringLiteral("lumen.engine.debug=true"));
        m_previous = qInstallMessageHandler(&EngineLog::handle);
    }
    ~EngineLog()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_lines = nullptr;
    }
    QStringList lines() const { return m_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        if (s_lines && context.category && QByteArray(context.category) == "lumen.engine")
            s_lines->append(text);
    }
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

void addMethodRows(const char *name)
{
    for (int method : {1, 2})
        QTest::addRow("%s, method %d", name, method) << method;
}

} // namespace

class TestDownloadMethods : public QObject
{
    Q_OBJECT

    static void start(EngineFixture &f, int method)
    {
        f.engine->setDownloadMethod(downloadMethodFromNumber(method));
        f.engine->setThreadCount(1);
        f.engine->startDownloading();
        f.tickAfter();
    }

    static void finishes(EngineFixture &f, quint64 id)
    {
        QTRY_VERIFY(f.state(id) != DownloadState::Downloading);
        QTRY_COMPARE(f.engine->countSlotInstances(), 1);
        QTRY_VERIFY(!f.engine->methodOneActive());
    }

private slots:
    // A body that breaks off is no file: the record fails, shows how far it
    // got, is announced as ended (with the failure sound), and nothing stands
    // under the final name or beside it.
    void brokenBodiesFailAndLeaveNothing_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("chunked"); // Route::Chunked
        QTest::addColumn<QString>("received");
        for (int method : {1, 2}) {
            QTest::addRow("cut short of its length, method %d", method)
                << method << int(Route::Chunked::No) << "3000";
            QTest::addRow("chunked, cut before the last chunk, method %d", method)
                << method << int(Route::Chunked::CutBeforeLast) << "";
            QTest::addRow("chunked, invalid chunk size, method %d", method)
                << method << int(Route::Chunked::BadSize) << "";
        }
    }
    void brokenBodiesFailAndLeaveNothing()
    {
        QFETCH(int, method);
        QFETCH(int, chunked);
        QFETCH(QString, received);
        EngineFixture f;
        f.soundsOn({"101.wav", "102.wav", "103.wav"});
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        Route r = LoopbackHttpServer::body(pdfBytes(5016));
        r.chunked = Route::Chunked(chunked);
        if (r.chunked == Route::Chunked::No) {
            r.sendFirst = 3000;
            r.then = Route::Then::Drop;
        }
        server.setRoute("/a.pdf", r);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), DownloadState::Failed);
        QCOMPARE(filesIn(f), QStringList{});
        QCOMPARE(f.sound.played, QStringList{f.path("103.wav")});
        QCOMPARE(f.engine->actionText(), QString("完成下载:a"));
        QVERIFY(f.rec(a).storedPath.isEmpty());
        if (!received.isEmpty()) {
            // The figures reached, not ones held back by the progress throttle.
            QCOMPARE(sizeColumnText(f.rec(a)), QString("5016"));
            QCOMPARE(receivedColumnText(f.rec(a)), received);
            QCOMPARE(percentColumnText(f.rec(a)), QString("59%"));
        }
    }

    // A whole chunked body is a file like any other.
    void wholeChunkedBodyIsStored_data()
    {
        QTest::addColumn<int>("method");
        addMethodRows("chunked");
    }
    void wholeChunkedBodyIsStored()
    {
        QFETCH(int, method);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        Route r = LoopbackHttpServer::body(pdfBytes(5016));
        r.chunked = Route::Chunked::Whole;
        server.setRoute("/a.pdf", r);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(f.readFile("a.pdf"), pdfBytes(5016));
        QCOMPARE(f.rec(a).storedPath, f.path("a.pdf"));
        QCOMPARE(server.requestCount("/a.pdf"), 1); // a clean end needs no second fetch
    }

    // Every HTTP error answer is the server's page: stored and named by its
    // content, whichever status and whichever method.
    void httpErrorAnswersAreStoredAsPages_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("status");
        for (int method : {1, 2})
            for (int status : {400, 403, 404, 407, 500})
                QTest::addRow("%d, method %d", status, method) << method << status;
    }
    void httpErrorAnswersAreStoredAsPages()
    {
        QFETCH(int, method);
        QFETCH(int, status);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        Route page = LoopbackHttpServer::body(HtmlPage, "text/html");
        page.status = status;
        server.setRoute("/a.pdf", page);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(f.rec(a).fileType, QString("htm"));
        QCOMPARE(f.readFile("a.htm"), HtmlPage);
    }

    // Only the identity coding was asked for: a compressed body is never
    // stored as if it were the document.
    void compressedBodiesAreNeverStored_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("coding");
        for (int method : {1, 2}) {
            QTest::addRow("gzip, method %d", method) << method << QByteArray("gzip");
            QTest::addRow("deflate, method %d", method) << method << QByteArray("deflate");
        }
    }
    void compressedBodiesAreNeverStored()
    {
        QFETCH(int, method);
        QFETCH(QByteArray, coding);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        const QByteArray gzip = QByteArray::fromHex(
            "1f8b0800000000000203530d7071d335d4335128c9c82c5648ca4fa95428294a2c4bcd295648cecf2d2"
            "84a2d2e4e4de1521d5535aa6a54d5a8aa5155435c1500500d8d0cf0050000");
        const QByteArray body = coding == "gzip" ? gzip : qCompress(pdfBytes(3000)).mid(4);
        Route r = LoopbackHttpServer::body(body, "application/pdf");
        r.headers << qMakePair(QByteArray("Content-Encoding"), coding);
        server.setRoute("/a.pdf", r);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), DownloadState::Failed);
        QCOMPARE(filesIn(f), QStringList{});
        QCOMPARE(server.requests().at(0).headers.value("accept-encoding"), QByteArray("identity"));
    }

    // Without an announced length the limit is held to the bytes that come.
    void sizeLimitHoldsWithoutAnnouncedLength_data()
    {
        QTest::addColumn<int>("method");
        addMethodRows("3 MB unannounced over a 1 MB limit");
    }
    void sizeLimitHoldsWithoutAnnouncedLength()
    {
        QFETCH(int, method);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/big.pdf", unannounced(pdfBytes(3 * 1024 * 1024)));
        f.engine->setMaxFileSizeMB(1);
        const quint64 a = f.add(server.url("/big.pdf"), "big");
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(percentColumnText(f.rec(a)), RecordText::BigFileSkipped);
        QCOMPARE(filesIn(f), QStringList{});
        QVERIFY(f.rec(a).storedPath.isEmpty());
    }

    // A negative or broken stored limit must not skip every file.
    void anUnusableLimitFallsBackToTheDefault_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<double>("limit");
        for (int method : {1, 2}) {
            QTest::addRow("negative, method %d", method) << method << -1.0;
            QTest::addRow("not a number, method %d", method) << method << qQNaN();
        }
    }
    void anUnusableLimitFallsBackToTheDefault()
    {
        QFETCH(int, method);
        QFETCH(double, limit);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(5000)));
        f.engine->setMaxFileSizeMB(limit);
        QCOMPARE(f.engine->maxFileSizeMB(), DownloadEngine::DefaultMaxFileSizeMB);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(f.readFile("a.pdf"), pdfBytes(5000));
    }

    // Skip applies to the name the file really gets, once its type is known:
    // a user's file of that name is never replaced, and a rerun does not
    // number yet another copy.
    void skipPolicyLooksAtTheFinalName_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("listType");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("existing");
        for (int method : {1, 2}) {
            QTest::addRow("type from the server, method %d", method)
                << method << "xxx" << QByteArray("application/pdf") << pdfBytes(4000)
                << "paper.pdf";
            QTest::addRow("type from the content, method %d", method)
                << method << "pdf" << QByteArray("text/html") << HtmlPage << "paper.htm";
        }
    }
    void skipPolicyLooksAtTheFinalName()
    {
        QFETCH(int, method);
        QFETCH(QString, listType);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, existing);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/p", LoopbackHttpServer::body(body, contentType));
        f.writeFile(existing, "the user's notes");
        f.engine->setSameNamePolicy(SameNamePolicy::Skip);
        const quint64 a = f.add(server.url("/p"), "paper", listType);
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(percentColumnText(f.rec(a)), RecordText::ExistsSkipped);
        QCOMPARE(sizeColumnText(f.rec(a)), QString::number(16));
        QCOMPARE(f.readFile(existing), QByteArray("the user's notes"));
        QCOMPARE(filesIn(f), QStringList{existing});
        QVERIFY(f.rec(a).storedPath.isEmpty());
    }

    // A read-only file under the final name is refused alike by both methods.
    void aReadOnlyTargetIsNeverReplaced_data()
    {
        QTest::addColumn<int>("method");
        addMethodRows("overwrite");
    }
    void aReadOnlyTargetIsNeverReplaced()
    {
        QFETCH(int, method);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(5000)));
        f.writeFile("a.pdf", "old");
        QFile::setPermissions(f.path("a.pdf"), QFile::ReadOwner | QFile::ReadGroup);
        f.engine->setSameNamePolicy(SameNamePolicy::Overwrite);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), DownloadState::Failed);
        QCOMPARE(percentColumnText(f.rec(a)), RecordText::CannotReplace);
        QCOMPARE(sizeColumnText(f.rec(a)), QString("3"));
        QCOMPARE(receivedColumnText(f.rec(a)), QString("3"));
        QCOMPARE(f.readFile("a.pdf"), QByteArray("old"));
        QCOMPARE(filesIn(f), QStringList{"a.pdf"});
    }

    // Something that is not a file under the name (a folder, a pipe) is
    // never taken for the file already there, nor replaced: the record fails
    // as one whose name cannot be replaced, and what stands there stays.
    void aFolderOrPipeUnderTheNameFailsTheRecord_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<SameNamePolicy>("policy");
        QTest::addColumn<bool>("pipe");
        for (int method : {1, 2}) {
            for (bool pipe : {false, true}) {
                const char *what = pipe ? "pipe" : "folder";
                QTest::addRow("skip, %s, method %d", what, method)
                    << method << SameNamePolicy::Skip << pipe;
                QTest::addRow("overwrite, %s, method %d", what, method)
                    << method << SameNamePolicy::Overwrite << pipe;
            }
        }
    }
    void aFolderOrPipeUnderTheNameFailsTheRecord()
    {
        QFETCH(int, method);
        QFETCH(SameNamePolicy, policy);
        QFETCH(bool, pipe);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(5000), "application/pdf"));
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(f.path("a.pdf")).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(f.path("a.pdf")));
        f.engine->setSameNamePolicy(policy);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), DownloadState::Failed);
        QCOMPARE(percentColumnText(f.rec(a)), RecordText::CannotReplace);
        QVERIFY(f.rec(a).storedPath.isEmpty());
        const QFileInfo there(f.path("a.pdf"));
        QCOMPARE(there.isDir(), !pipe);
        QCOMPARE(filesIn(f), pipe ? QStringList{"a.pdf"} : QStringList{});
    }

    // The engine's log tells each transfer's start (record, address,
    // method), its end (outcome, bytes) and why it failed, and never the
    // user name or password an address carries.
    void theLogTellsStartEndAndReason_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("broken");
        for (int method : {1, 2}) {
            QTest::addRow("stored, method %d", method) << method << false;
            QTest::addRow("body cut short, method %d", method) << method << true;
        }
    }
    void theLogTellsStartEndAndReason()
    {
        QFETCH(int, method);
        QFETCH(bool, broken);
        EngineLog log;
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        Route r = LoopbackHttpServer::body(pdfBytes(5016), "application/pdf");
        if (broken) {
            r.sendFirst = 3000;
            r.then = Route::Then::Drop;
        }
        server.setRoute("/a.pdf", r);
        const quint64 a = f.add(
            QStringLiteral("http://reader:secret@127.0.0.1:%1/a.pdf").arg(server.port()), "a");
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), broken ? DownloadState::Failed : DownloadState::Finished);

        const QString id = QString::number(a);
        const QStringList lines = log.lines();
        const QString all = lines.join(QLatin1Char('\n'));
        QVERIFY2(!all.contains("secret") && !all.contains("reader"), qPrintable(all));
        const QString startLine = QStringLiteral("transfer %1 start, method %2 from %3")
                                      .arg(id)
                                      .arg(method)
                                      .arg(server.url("/a.pdf"));
        QVERIFY2(lines.contains(startLine), qPrintable(all));
        const QString endPrefix = QStringLiteral("transfer %1 end: ").arg(id);
        const auto ends = lines.filter(endPrefix);
        QCOMPARE(ends.size(), 1);
        QVERIFY2(ends.first().startsWith(endPrefix + (broken ? "failed" : "finished 100%")),
                 qPrintable(all));
        QVERIFY2(ends.first().endsWith((broken ? "3000" : "5016") + QStringLiteral(" bytes")),
                 qPrintable(all));
        const auto reasons = lines.filter(QStringLiteral("transfer %1 failed: ").arg(id));
        QCOMPARE(reasons.size(), broken ? 1 : 0);
    }

    // A link planted under the partial file's name (here dangling: opening
    // it for writing would create its target) never receives the body.
    void aPlantedPartLinkRedirectsNothing_data()
    {
        QTest::addColumn<int>("method");
        addMethodRows("dangling link");
    }
    void aPlantedPartLinkRedirectsNothing()
    {
        QFETCH(int, method);
        EngineFixture f;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath("created-by-the-link");
        QVERIFY(QFile::link(victim, f.path("a.pdf.part")));
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(5000)));
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f, method);
        finishes(f, a);
        QCOMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(f.readFile("a.pdf"), pdfBytes(5000));
        QVERIFY(!QFileInfo::exists(victim));
        QVERIFY(QFileInfo(f.path("a.pdf.part")).isSymLink());
    }

    // Folders are taken as the user wrote them: nothing renamed, no message.
    void foldersKeepTheirNames_data()
    {
        QTest::addColumn<int>("method");
        addMethodRows("space, dot and punctuation");
    }
    void foldersKeepTheirNames()
    {
        QFETCH(int, method);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(100)));
        const QString folder = f.path("with space /.hidden/x:y*z?/../dl");
        const qint64 row = f.list.append(server.url("/a.pdf"), "a", "pdf", folder, QString());
        start(f, method);
        QTRY_COMPARE(f.list.at(row).state, DownloadState::Finished);
        QCOMPARE(f.list.at(row).folder, f.path("with space /.hidden/dl/"));
        QCOMPARE(f.readFile("with space /.hidden/dl/a.pdf"), pdfBytes(100));
        QVERIFY(f.prompter.shown.isEmpty());
    }

    // A folder that cannot be made fails the record, which keeps the folder
    // it named.
    void aFolderThatCannotBeMadeStaysInTheRecord_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("badName");
        for (int method : {1, 2}) {
            QTest::addRow("a file in the way, method %d", method) << method << false;
            QTest::addRow("a name too long, method %d", method) << method << true;
        }
    }
    void aFolderThatCannotBeMadeStaysInTheRecord()
    {
        QFETCH(int, method);
        QFETCH(bool, badName);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(100)));
        f.writeFile("plain", "a file where a folder should be");
        const QString folder =
            badName ? f.path(QString(300, QLatin1Char('n')) + "/") : f.path("plain/sub/");
        const qint64 row = f.list.append(server.url("/a.pdf"), "a", "pdf", folder, QString());
        start(f, method);
        QTRY_COMPARE(f.list.at(row).state, DownloadState::Failed);
        QCOMPARE(f.list.at(row).folder, folder);
        QCOMPARE(f.prompter.messages(), badName ? QStringList{FolderNameErrorText} : QStringList{});
    }

    // An engine that goes away mid-body (the program ends) leaves no
    // partial file behind.
    void destroyedMidTransferLeavesNothing_data()
    {
        QTest::addColumn<int>("method");
        addMethodRows("held body");
    }
    void destroyedMidTransferLeavesNothing()
    {
        QFETCH(int, method);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::held(pdfBytes(100000), 1000));
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f, method);
        QTRY_COMPARE(receivedColumnText(f.rec(a)), QString("1000"));
        QVERIFY(!filesIn(f).isEmpty()); // the partial file
        f.engine.reset();
        QCOMPARE(filesIn(f), QStringList{});
        server.dropAll();
    }
};

QTEST_GUILESS_MAIN(TestDownloadMethods)
#include "test_download_methods.moc"
