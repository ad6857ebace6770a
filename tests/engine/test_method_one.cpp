#include "engine/download_engine.h"
#include "engine/part_file.h"
#include "engine/single_transfer.h"
#include "engine/status_presenter.h"
#include "support/engine_fixture.h"
#include "support/local_nginx.h"
#include "support/local_proxy.h"
#include "support/loopback_http_server.h"

#include <QDir>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumen;
using namespace lumen::test;
using Route = LoopbackHttpServer::Route;

namespace
{

// Bytes no content test recognises.
QByteArray opaqueBytes(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(7 + (i * 31) % 200);
    return b;
}

} // namespace

class TestMethodOne : public QObject
{
    Q_OBJECT

    // Starts the first waiting record through the scheduler.
    static void start(EngineFixture &f)
    {
        f.engine->startDownloading();
        f.tickAfter();
    }

private slots:
    void storesTheBodyUnderItsName_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("even") << 4000;
        QTest::newRow("odd") << 3001;
        QTest::newRow("several reads") << 3 * 1024 * 1024 + 1;
    }
    void storesTheBodyUnderItsName()
    {
        QFETCH(int, size);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        const QByteArray body = pdfBytes(size);
        server.setRoute("/a.pdf", LoopbackHttpServer::body(body));
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        QSignalSpy action(f.engine.get(), &DownloadEngine::actionTextChanged);
        start(f);
        QCOMPARE(action.value(0).value(0).toString(), QString("正在下载:a"));
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(sizeColumnText(f.rec(a)), QString::number(size));
        QCOMPARE(receivedColumnText(f.rec(a)), QString::number(size));
        QCOMPARE(percentColumnText(f.rec(a)), QString("100%"));
        QCOMPARE(f.readFile("a.pdf"), body);
        QVERIFY(!f.exists("a.pdf.part"));
        QCOMPARE(f.engine->actionText(), QString("完成下载:a"));
        QCOMPARE(f.engine->connectionText(),
                 QString("12 该请求已经完成，并且所有数据均已接收到。"));
        QCOMPARE(f.engine->lastFinishTime(), f.clock.secondsSinceMidnight());
        QVERIFY(!f.engine->downloadBusy());
    }

    void followsARedirect()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        Route moved = LoopbackHttpServer::redirect(server.url("/files/a.pdf").toUtf8());
        server.setRoute("/items/a.pdf", moved);
        const QByteArray body = pdfBytes(5000);
        server.setRoute("/files/a.pdf", LoopbackHttpServer::body(body));
        const quint64 a = f.add(server.url("/items/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        // Size and type are the file's, not the redirect's.
        QCOMPARE(sizeColumnText(f.rec(a)), QString("5000"));
        QCOMPARE(percentColumnText(f.rec(a)), QString("100%"));
        QCOMPARE(f.rec(a).fileType, QString("pdf"));
        QCOMPARE(f.readFile("a.pdf"), body);
    }

    void sendsTheReferer_data()
    {
        QTest::addColumn<QString>("referer");
        QTest::addColumn<bool>("siteRoot");
        QTest::newRow("the record's page") << "http://127.0.0.1/item/7" << false;
        QTest::newRow("none: the site root") << "" << true;
    }
    void sendsTheReferer()
    {
        QFETCH(QString, referer);
        QFETCH(bool, siteRoot);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/files/a.pdf", LoopbackHttpServer::body(pdfBytes(100)));
        const quint64 a = f.add(server.url("/files/a.pdf"), "a", "pdf", referer);
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(server.requests().size(), 1);
        const QString expected = siteRoot ? server.url("") : referer;
        QCOMPARE(QString::fromUtf8(server.requests().at(0).headers.value("referer")), expected);
    }

    void typeFromTheContentType_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pdf with charset")
            << QByteArray("application/pdf; charset=UTF-8") << pdfBytes(5000) << "xxx"
            << "pdf";
        QTest::newRow("unmapped type keeps the given one")
            << QByteArray("application/msword") << opaqueBytes(5000) << "doc"
            << "doc";
        QTest::newRow("octet-stream keeps the given one")
            << QByteArray("application/octet-stream") << opaqueBytes(5000) << "caj"
            << "caj";
        QTest::newRow("a mapped image type")
            << QByteArray("image/tiff") << opaqueBytes(5000) << "pdf"
            << "tif";
        // Only the table gives extensions: a value without "/" is no type.
        QTest::newRow("no slash: a script extension")
            << QByteArray("sh") << opaqueBytes(5000) << "caj"
            << "caj";
        QTest::newRow("no slash: a launcher extension")
            << QByteArray("desktop") << opaqueBytes(5000) << "caj"
            << "caj";
        QTest::newRow("no slash: control bytes")
            << QByteArray("\x01\x02x") << opaqueBytes(5000) << "caj"
            << "caj";
    }
    void typeFromTheContentType()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, given);
        QFETCH(QString, expected);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a", LoopbackHttpServer::body(body, contentType));
        const quint64 a = f.add(server.url("/a"), "a", given);
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(f.rec(a).fileType, expected);
        QCOMPARE(f.readFile("a." + expected), body);
    }

    void aWebPageIsCorrectedAnnouncedAndHeard()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body("<html><head><title>Log in</title>"
                                                           "</head><body>form</body></html>",
                                                           "text/html; charset=utf-8"));
        f.soundsOn({"101.wav", "103.wav"});
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        QSignalSpy page(f.engine.get(), &DownloadEngine::webPageDownloaded);
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(f.rec(a).fileType, QString("htm"));
        QVERIFY(f.exists("a.htm"));
        QCOMPARE(f.sound.played, QStringList{f.path("101.wav")});
        QCOMPARE(page.size(), 1);
        QCOMPARE(page.at(0).at(0).toULongLong(), a);
    }

    void sizeLimit()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        Route big = LoopbackHttpServer::held(pdfBytes(1000), 0);
        big.announcedLength = 11 * 1024 * 1024;
        server.setRoute("/big.pdf", big);
        const quint64 a = f.add(server.url("/big.pdf"), "big");
        start(f);
        const double started = f.clock.secondsSinceMidnight();
        f.clock.advanceSeconds(2);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(percentColumnText(f.rec(a)), RecordText::BigFileSkipped);
        QCOMPARE(sizeColumnText(f.rec(a)), QString::number(11 * 1024 * 1024));
        QVERIFY(f.engine->lastFinishTime() > started);
        QVERIFY(!f.exists("big.pdf"));
        QVERIFY(!f.exists("big.pdf.part"));
    }

    void sizeLimitFollowsTheSetting()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(600 * 1024)));
        f.engine->setMaxFileSizeMB(0.5);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(percentColumnText(f.rec(a)), RecordText::BigFileSkipped);
    }

    void noAnnouncedSize()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        const QByteArray body = pdfBytes(3001);
        Route r = LoopbackHttpServer::held(body, 1000);
        r.announceLength = false;
        server.setRoute("/a.pdf", r);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(sizeColumnText(f.rec(a)), RecordText::SizeUnknown);
        QCOMPARE(f.state(a), DownloadState::Downloading);
        QVERIFY(!f.exists("a.pdf"));
        server.release("/a.pdf");
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(sizeColumnText(f.rec(a)), QString("3001"));
        QCOMPARE(receivedColumnText(f.rec(a)), QString("3001")); // the real count, odd or even
        QCOMPARE(percentColumnText(f.rec(a)), QString("100%"));
        QCOMPARE(f.readFile("a.pdf"), body);
        // One request: the body is not fetched a second time.
        QCOMPARE(server.requestCount("/a.pdf"), 1);
    }

    void noAnnouncedSizeAndOneByteFails()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        Route r = LoopbackHttpServer::body("x");
        r.announceLength = false;
        server.setRoute("/a.pdf", r);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Failed);
        QVERIFY(sizeColumnText(f.rec(a)).isEmpty());
        QVERIFY(receivedColumnText(f.rec(a)).isEmpty());
        QVERIFY(percentColumnText(f.rec(a)).isEmpty());
        QVERIFY(!f.exists("a.pdf"));
        QVERIFY(!f.exists("a.pdf.part"));
    }

    void stalledBody_data()
    {
        QTest::addColumn<int>("sendFirst");
        QTest::newRow("after some bytes") << 1000;
        QTest::newRow("before the first byte") << 0;
    }
    void stalledBody()
    {
        QFETCH(int, sendFirst);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::held(pdfBytes(5000), sendFirst));
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(receivedColumnText(f.rec(a)), QString::number(sendFirst));
        f.clock.advanceSeconds(SingleTransfer::StallSeconds);
        f.engine->methodOneWatchdogTick();
        QCOMPARE(f.state(a), DownloadState::Downloading);
        f.clock.advanceSeconds(1);
        f.engine->methodOneWatchdogTick();
        QCOMPARE(f.state(a), DownloadState::Failed);
        QVERIFY(!f.exists("a.pdf"));
        QVERIFY(f.exists("a.pdf.part")); // kept as far as it got, never under the final name
        QVERIFY(!f.engine->methodOneActive());
        QVERIFY(!f.engine->downloadBusy());
    }

    void headersThatNeverCome()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        Route silent;
        silent.noResponse = true;
        server.setRoute("/a.pdf", silent);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(server.requestCount("/a.pdf"), 1);
        QVERIFY(f.engine->methodOneExecuting());
        f.clock.advanceSeconds(SingleTransfer::HeaderWaitSeconds);
        f.engine->methodOneWatchdogTick();
        QCOMPARE(f.state(a), DownloadState::Downloading);
        f.clock.advanceSeconds(1);
        f.engine->methodOneWatchdogTick();
        QCOMPARE(f.state(a), DownloadState::Failed);
        QVERIFY(!f.engine->methodOneExecuting());
    }

    void stopDuringTheBody()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::held(pdfBytes(5000), 1000));
        f.soundsOn({"103.wav"});
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(receivedColumnText(f.rec(a)), QString("1000"));
        f.engine->stopDownloading();
        QCOMPARE(f.state(a), DownloadState::Failed);
        QCOMPARE(percentColumnText(f.rec(a)), RecordText::Cancelled);
        QVERIFY(!f.exists("a.pdf"));
        QVERIFY(!f.exists("a.pdf.part"));
        QCOMPARE(f.engine->actionText(), QString("完成下载:a"));
        QCOMPARE(f.sound.played, QStringList{f.path("103.wav")});
        QVERIFY(!f.engine->downloadBusy());
    }

    void errorStopCancelsTheRunningBody()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::held(pdfBytes(5000), 1000));
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        for (int i = 0; i < 5; ++i)
            f.setState(f.add(QStringLiteral("ftp://x/%1").arg(i), QString::number(i)),
                       DownloadState::Failed);
        start(f);
        QTRY_COMPARE(receivedColumnText(f.rec(a)), QString("1000"));
        f.engine->setErrorStop(true);
        f.engine->monitorTick();
        QVERIFY(!f.engine->isRunning());
        QCOMPARE(f.state(a), DownloadState::Downloading);
        // The next monitor tick finds the scheduler stopped and drops the
        // busy flag, which ends the body.
        f.engine->monitorTick();
        QCOMPARE(f.state(a), DownloadState::Failed);
        QCOMPARE(percentColumnText(f.rec(a)), RecordText::Cancelled);
    }

    void replacingAnExistingFile_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable: replaced when complete") << false;
        QTest::newRow("read-only: cannot replace") << true;
    }
    void replacingAnExistingFile()
    {
        QFETCH(bool, readOnly);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        const QByteArray body = pdfBytes(5000);
        server.setRoute("/a.pdf", LoopbackHttpServer::body(body));
        f.writeFile("a.pdf", "old");
        if (readOnly)
            QFile::setPermissions(f.path("a.pdf"), QFile::ReadOwner | QFile::ReadGroup);
        f.engine->setSameNamePolicy(SameNamePolicy::Overwrite);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_VERIFY(f.state(a) != DownloadState::Downloading);
        if (readOnly) {
            QCOMPARE(f.state(a), DownloadState::Failed);
            QCOMPARE(percentColumnText(f.rec(a)), RecordText::CannotReplace);
            QCOMPARE(sizeColumnText(f.rec(a)), QString("3"));
            QCOMPARE(receivedColumnText(f.rec(a)), QString("3"));
            QCOMPARE(f.readFile("a.pdf"), QByteArray("old"));
        } else {
            QCOMPARE(f.state(a), DownloadState::Finished);
            QCOMPARE(f.readFile("a.pdf"), body);
        }
        QVERIFY(!f.exists("a.pdf.part"));
    }

    void renamePolicyNumbersTheName()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(100)));
        f.writeFile("a.pdf", "old");
        f.engine->setSameNamePolicy(SameNamePolicy::Rename);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(f.rec(a).name, QString("a[001]"));
        QCOMPARE(f.readFile("a.pdf"), QByteArray("old"));
        QCOMPARE(f.readFile("a[001].pdf"), pdfBytes(100));
    }

    void onlyHttpAndHttpsAreFetched_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/hosts";
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.pdf";
        QTest::newRow("no host") << "http:///a.pdf";
    }
    void onlyHttpAndHttpsAreFetched()
    {
        QFETCH(QString, url);
        EngineFixture f;
        f.soundsOn({"103.wav"});
        const quint64 a = f.add(url, "a", "txt");
        start(f);
        QCOMPARE(f.state(a), DownloadState::Failed);
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"103.wav"});
        QCOMPARE(f.sound.played, QStringList{f.path("103.wav")});
        QVERIFY(!f.engine->downloadBusy());
    }

    void droppedConnection()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        Route r = LoopbackHttpServer::body(pdfBytes(5000));
        r.sendFirst = 1000;
        r.then = Route::Then::Drop;
        server.setRoute("/a.pdf", r);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Failed);
        QVERIFY(!f.exists("a.pdf"));
        QVERIFY(!f.exists("a.pdf.part"));
    }

    void refusedConnection()
    {
        EngineFixture f;
        const quint16 port = freeLocalPort();
        const quint64 a = f.add(QStringLiteral("http://127.0.0.1:%1/a.pdf").arg(port), "a");
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Failed);
        QVERIFY(f.engine->connectionText().startsWith("11 与主机通讯时出现了错误:"));
        QVERIFY(!f.exists("a.pdf"));
    }

    void foldersAreMade()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(100)));
        const qint64 row =
            f.list.append(server.url("/a.pdf"), "a", "pdf", f.path("x/y"), QString());
        start(f);
        QTRY_COMPARE(f.list.at(row).state, DownloadState::Finished);
        QCOMPARE(f.list.at(row).folder, f.path("x/y") + "/");
        QCOMPARE(f.readFile("x/y/a.pdf"), pdfBytes(100));
    }

    void aFolderThatCannotBeMadeFailsTheRecord()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(100)));
        f.writeFile("plain", "a file where a folder should be");
        const qint64 row =
            f.list.append(server.url("/a.pdf"), "a", "pdf", f.path("plain/sub"), QString());
        start(f);
        QTRY_COMPARE(f.list.at(row).state, DownloadState::Failed);
        QVERIFY(!QFile::exists("/a.pdf"));
        QVERIFY(!f.engine->downloadBusy());
    }

    void throughTheProxy()
    {
        if (QStandardPaths::findExecutable("tinyproxy").isEmpty())
            QSKIP("tinyproxy is not installed");
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(2000)));
        LocalProxy proxy;
        QVERIFY2(proxy.start(), qPrintable(proxy.errorString()));

        f.engine->setProxy(true, "127.0.0.1", QString::number(proxy.port()));
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests().at(0).headers.value("via").contains("tinyproxy"));
        // The proxy passes the Referer on.
        QCOMPARE(QString::fromUtf8(server.requests().at(0).headers.value("referer")),
                 server.url(""));
    }

    void httpsCertificatesAreVerified_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("unknown issuer: refused") << false;
        QTest::newRow("trusted issuer") << true;
    }
    void httpsCertificatesAreVerified()
    {
        QFETCH(bool, trusted);
        if (QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/bin"}).isEmpty())
            QSKIP("nginx is not installed");
        EngineFixture f;
        QTemporaryDir www;
        QVERIFY(makeLocalCertificate(www.path()));
        QFile body(www.filePath("a.pdf"));
        QVERIFY(body.open(QIODevice::WriteOnly));
        body.write(pdfBytes(5000));
        body.close();
        LocalNginx nginx(www.path());
        nginx.useTls(www.filePath("cert.pem"), www.filePath("key.pem"));
        QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));

        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        if (trusted) {
            QSslConfiguration withCa = before;
            withCa.addCaCertificates(www.filePath("cert.pem"));
            QSslConfiguration::setDefaultConfiguration(withCa);
        }
        // The scheme in capitals is still HTTPS.
        QString url = nginx.url("/a.pdf");
        url.replace(0, 5, "HTTPS");
        const quint64 a = f.add(url, "a");
        start(f);
        QTRY_VERIFY(f.state(a) != DownloadState::Downloading);
        QSslConfiguration::setDefaultConfiguration(before);
        QCOMPARE(f.state(a), trusted ? DownloadState::Finished : DownloadState::Failed);
        QCOMPARE(f.exists("a.pdf"), trusted);
    }

    // A URL may carry a user name and password; they are for its own host,
    // never for the Referer (which also goes to redirect targets) nor for
    // any text the window shows.
    void credentialsNeverLeaveInTheReferer_data()
    {
        QTest::addColumn<QString>("referer"); // %1: the server's port
        QTest::newRow("no referring page: the site root") << "";
        QTest::newRow("a referring page with credentials")
            << "http://reader:secret@127.0.0.1:%1/item/7";
    }
    void credentialsNeverLeaveInTheReferer()
    {
        QFETCH(QString, referer);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/items/a.pdf",
                        LoopbackHttpServer::redirect(server.url("/files/a.pdf").toUtf8()));
        server.setRoute("/files/a.pdf", LoopbackHttpServer::body(pdfBytes(500)));
        const QString url =
            QStringLiteral("http://reader:secret@127.0.0.1:%1/items/a.pdf").arg(server.port());
        const quint64 a = f.add(url, "a", "pdf", referer.arg(server.port()));
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(server.requests().size(), 2);
        const QString expected = referer.isEmpty() ? server.url("") : server.url("/item/7");
        for (const auto &request : server.requests())
            QCOMPARE(QString::fromUtf8(request.headers.value("referer")), expected);
    }

    void credentialsAreNotShownInErrors()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // Qt's text for an error status quotes the whole URL.
        Route r =
            LoopbackHttpServer::body("<html><head><title>x</title></head></html>", "text/html");
        r.status = 404;
        server.setRoute("/a.pdf", r);
        QSignalSpy texts(f.engine.get(), &DownloadEngine::connectionTextChanged);
        const quint64 a = f.add(
            QStringLiteral("http://reader:secret@127.0.0.1:%1/a.pdf").arg(server.port()), "a");
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QVERIFY(!texts.isEmpty());
        bool sawError = false;
        for (const auto &t : texts) {
            const QString text = t.at(0).toString();
            sawError = sawError || text.startsWith("11 ");
            QVERIFY2(!text.contains("secret"), qPrintable(text));
        }
        QVERIFY(sawError);
    }

    // The header wait and the stall test measure elapsed time, which does
    // not jump back at midnight.
    void aTransferRunningAtMidnightIsNoOlder_data()
    {
        QTest::addColumn<bool>("headersCome");
        QTest::newRow("waiting for the headers") << false;
        QTest::newRow("body streaming") << true;
    }
    void aTransferRunningAtMidnightIsNoOlder()
    {
        QFETCH(bool, headersCome);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        Route r = LoopbackHttpServer::held(pdfBytes(5000), 1000);
        r.answerOnRelease = !headersCome;
        server.setRoute("/a.pdf", r);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        f.clock.setSecondsSinceMidnight(86400 - 2);
        start(f); // one second before midnight
        if (headersCome)
            QTRY_COMPARE(receivedColumnText(f.rec(a)), QString("1000"));
        else
            QTRY_COMPARE(server.requestCount("/a.pdf"), 1);
        f.clock.advanceSeconds(3); // two seconds after midnight
        f.engine->methodOneWatchdogTick();
        QCOMPARE(f.state(a), DownloadState::Downloading);
        server.releaseAll();
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QCOMPARE(f.readFile("a.pdf"), pdfBytes(5000));
    }

    // A proxy that names no usable port or address is not silently turned
    // into another way out: the record fails and says so, nothing is sent.
    void anUnusableProxyFailsTheRecord_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::newRow("port not a number") << "127.0.0.1"
                                           << "80a";
        QTest::newRow("port zero") << "127.0.0.1"
                                   << "0";
        QTest::newRow("port too large") << "127.0.0.1"
                                        << "70000";
        QTest::newRow("port empty") << "127.0.0.1"
                                    << "";
        QTest::newRow("no address") << ""
                                    << "8080";
    }
    void anUnusableProxyFailsTheRecord()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(100)));
        f.engine->setProxy(true, address, port);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Failed);
        QCOMPARE(percentColumnText(f.rec(a)), RecordText::BadProxy);
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!f.engine->downloadBusy());
        // Switched off, the same record goes out directly.
        f.engine->setProxy(false, address, port);
        f.setState(a, DownloadState::Waiting);
        f.tickAfter();
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
    }

    // The connection panel runs forwards: "receiving the response" (7)
    // comes before "response received" (8), never after it.
    void connectionStatesRunInOrder()
    {
        EngineFixture f;
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.pdf", LoopbackHttpServer::body(pdfBytes(300000)));
        QSignalSpy texts(f.engine.get(), &DownloadEngine::connectionTextChanged);
        const quint64 a = f.add(server.url("/a.pdf"), "a");
        start(f);
        QTRY_COMPARE(f.state(a), DownloadState::Finished);
        QList<int> states;
        QStringList seen;
        for (const auto &t : texts) {
            seen << t.at(0).toString().section(' ', 0, 0);
            states << seen.last().toInt();
        }
        QVERIFY2(states.contains(7) && states.contains(8), qPrintable(seen.join(',')));
        QVERIFY(states.lastIndexOf(7) < states.indexOf(8));
        QCOMPARE(states.last(), 12);
    }

    void connectionStateTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0 无状态可报告。";
        QTest::newRow("1") << 1 << "1 正在查询所指定的主机的 IP 地址...";
        QTest::newRow("3") << 3 << "3 正在与主机连接...";
        QTest::newRow("6") << 6 << "6 发送请求已成功。";
        QTest::newRow("8") << 8 << "8 已成功地接收到主机的响应。";
        QTest::newRow("10") << 10 << "10 已成功地与主机解除了连接。";
        QTest::newRow("11") << 11 << "11 与主机通讯时出现了错误:5:Operation canceled";
        QTest::newRow("12") << 12 << "12 该请求已经完成，并且所有数据均已接收到。";
        QTest::newRow("other") << 13 << "5:Operation canceled";
    }
    void connectionStateTexts()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QCOMPARE(
            StatusPresenter::connectionStateText(ConnectionState(state), 5, "Operation canceled"),
            text);
    }
};

QTEST_GUILESS_MAIN(TestMethodOne)
#include "test_method_one.moc"
