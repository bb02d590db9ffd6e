// The platform stand-ins: colours, events, data folder, prompts, serial devices, TCP client.
#include "platform/Colors.h"
#include "platform/DataFolder.h"
#include "platform/Event.h"
#include "platform/Prompts.h"
#include "platform/SafeWrite.h"
#include "platform/SerialDevice.h"
#include "platform/StatusSink.h"
#include "platform/TcpClient.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/fixtures/modbus/PtyPair.h"
#include "tests/link/LinkTestSupport.h"
#include "tests/platform/LineReadBack.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <optional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace dalicfg;
using namespace dalicfg::platform;
namespace kt = dalicfg::testing;
using namespace std::chrono_literals;

// A TColor keeps red in its lowest byte and blue in its third, so the row for kStatusError, with
// red C6, green 18 and blue 00, is the number 0x0018C6.
TEST(Colors, TColorIsBgr)
{
    struct Case { int tcolor; int r, g, b; };
    // Rows with unequal red and blue, such as LinkGreen with A2 and 09, catch swapped channels.
    // clMoneyGreen has C0 in both and would pass either way.
    const Case cases[] = {
        {kStatusError, 0xC6, 0x18, 0x00},
        {tcolor::LinkGreen, 0xA2, 0xCE, 0x09},
        {tcolor::EditedPink, 0xFF, 0xDD, 0xDD},
        {tcolor::clMaroon, 0x80, 0x00, 0x00},
        {tcolor::clMedGray, 0xA0, 0xA0, 0xA4},
        {tcolor::clMoneyGreen, 0xC0, 0xDC, 0xC0},
        {tcolor::clWindowFrame, 0x64, 0x64, 0x64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromTColor(c.tcolor), QColor(c.r, c.g, c.b)) << c.tcolor;
        EXPECT_EQ(toTColor(QColor(c.r, c.g, c.b)), c.tcolor);
    }
}

TEST(AutoResetEvent, WakesOnceAndResets)
{
    AutoResetEvent ev;
    EXPECT_FALSE(ev.wait(0ms));
    ev.set();
    // isSet() only looks: the signal must still be there for the next wait, which takes it and
    // leaves nothing for the one after.
    EXPECT_TRUE(ev.isSet());
    EXPECT_TRUE(ev.wait(0ms));
    EXPECT_FALSE(ev.wait(0ms));
    // The thread may call set() before or after the wait begins. Both orders pass because the
    // event holds the signal until a wait takes it, and the 5 s only bound a failing run.
    std::thread t([&] { ev.set(); });
    EXPECT_TRUE(ev.wait(5s));
    t.join();
    ev.set();
    ev.reset();
    EXPECT_FALSE(ev.wait(0ms));
}

TEST(DataFolder, CreatedWithItsParentsOnAFreshAccount)
{
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Neither home nor .local exists in the temporary folder, so the whole chain has to be made.
    // The variable is redirected so that the user's own data folder is not touched.
    qputenv("XDG_DATA_HOME", tmp.filePath("home/.local/share").toLocal8Bit());
    EXPECT_EQ(dataFolderPath(), tmp.filePath("home/.local/share") + "/Kestrane/");
    EXPECT_TRUE(EnsureDataFolder());
    EXPECT_TRUE(QFileInfo(dataFolderPath()).isDir());
    // A second call finds the folder in place, which counts as success and not as a failure to
    // create it.
    EXPECT_TRUE(EnsureDataFolder());
    EXPECT_EQ(DataFolderProblem(), QString());
    qputenv("XDG_DATA_HOME", saved);
}

TEST(DataFolder, AFolderThatCannotBeWrittenIsNotUsedAndSaysWhy)
{
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // A file in the way stops everyone; a folder's mode stops only a user that is not root.
    QFile block(tmp.filePath("blocked"));
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    qputenv("XDG_DATA_HOME", tmp.filePath("blocked").toLocal8Bit());
    EXPECT_FALSE(EnsureDataFolder());
    EXPECT_FALSE(DataFolderProblem().isEmpty());
    EXPECT_TRUE(DataFolderMessage().contains(tmp.filePath("blocked") + "/Kestrane/"));

    // Root may write whatever the mode bits say, so as root this part needs a switch to an
    // unprivileged user and is left out where that is not possible.
    const bool root = geteuid() == 0;
    if (!root || dalicfg::testing::canDropPrivileges()) {
        const QString home = tmp.filePath("share");
        ASSERT_TRUE(QDir().mkpath(home + "/Kestrane"));
        // The folders above Kestrane must be open to others: QTemporaryDir makes its folder for
        // the owner alone, and nobody would then fail on the way in, not on the missing write
        // permission under test.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QFile::setPermissions(tmp.path(), open);
        QFile::setPermissions(home, open);
        // Write permission is missing for the owner and for others alike, so the refusal holds
        // both for an ordinary user running the test and for nobody.
        QFile::setPermissions(home + "/Kestrane", QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther);
        qputenv("XDG_DATA_HOME", home.toLocal8Bit());
        {
            // The optional stays empty for an ordinary user. For root, its scope ends before the
            // permissions are set back below, which is work for the folder's owner.
            std::optional<dalicfg::testing::AsNobody> nobody;
            if (root) {
                nobody.emplace();
                ASSERT_TRUE(nobody->ok());
            }
            EXPECT_FALSE(EnsureDataFolder());
            EXPECT_EQ(DataFolderProblem(), QStringLiteral("нет прав на запись"));
        }
        QFile::setPermissions(home + "/Kestrane", open);
    }
    qputenv("XDG_DATA_HOME", saved);
}

TEST(SafeWrite, TheSystemsReasonInRussianWords)
{
    const std::pair<int, const char*> cases[] = {
        {ENOSPC, "нет места на диске"},
        {EFBIG, "файл слишком велик"},
        {EACCES, "нет прав на запись"},
        {EPERM, "нет прав на запись"},
        {EROFS, "файловая система только для чтения"},
        {ENOENT, "папка не существует"},
        {EIO, "ошибка ввода-вывода"},
    };
    for (auto [error, text] : cases)
        EXPECT_EQ(WriteErrorText(error), QString::fromUtf8(text)) << error;
    // EMLINK stands for the codes without a Russian text of their own: they fall back to the
    // system's message, decoded from the local encoding.
    EXPECT_EQ(WriteErrorText(EMLINK), QString::fromLocal8Bit(std::strerror(EMLINK)));
}

TEST(SafeWrite, AFileIntoAMissingFolderFailsAndNothingIsMade)
{
    QTemporaryDir tmp;
    const WriteResult r = WriteFileWhole(tmp.filePath("no/such/file.txt"), "x");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.reason, QStringLiteral("папка не существует"));
    // The missing parent is reported, not created. This differs from EnsureDataFolder(), which
    // makes the parents it needs.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("no")));
    EXPECT_EQ(FolderWriteProblem(tmp.filePath("no")), QStringLiteral("папка не существует"));
    EXPECT_EQ(FolderWriteProblem(tmp.path()), QString());
    // Hidden entries are counted too, so a temporary or probe file left behind by the failed write
    // or by the folder checks would show here.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);
}

// A name that leads to a device is written through, never replaced by a renamed file: as root
// the rename would turn /dev/null into a plain file.
TEST(SafeWrite, ADeviceIsWrittenThroughNotReplaced)
{
    QTemporaryDir tmp;
    const QString link = tmp.filePath("sink");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));
    // Asking for Synced must not turn this into a failure, although fsync on a device like
    // /dev/null can report EINVAL.
    EXPECT_TRUE(WriteFileWhole(link, "x", Durability::Synced));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QStringLiteral("/dev/null"));
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/null")).isFile());
    // The one entry is the link itself, so no temporary file was left beside it.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    // On Linux /dev/full refuses each write with ENOSPC, which gives a full disk without filling
    // one.
    const WriteResult full = WriteFileWhole(QStringLiteral("/dev/full"), "x");
    EXPECT_FALSE(full);
    EXPECT_EQ(full.reason, QStringLiteral("нет места на диске"));
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists() && !QFileInfo(QStringLiteral("/dev/full")).isFile());
}

TEST(Prompts, FallbackGivesTheCautiousAnswer)
{
    // With no prompts installed the fallback answers: No or Cancel where the buttons offer it, Ok
    // where it is the only button, and an empty name as if the file dialog was cancelled.
    setPrompts(nullptr);
    EXPECT_EQ(prompts().messageBox("t", "c", Icon::Question, Buttons::YesNo), Answer::No);
    EXPECT_EQ(prompts().messageBox("t", "c", Icon::Warning, Buttons::OkCancel), Answer::Cancel);
    EXPECT_EQ(prompts().messageBox("t", "c", Icon::Error, Buttons::Ok), Answer::Ok);
    EXPECT_TRUE(prompts().openFileName("c", "", "").isEmpty());
}

TEST(ScriptedPrompts, AnswersExpectedAndRecordsTheRest)
{
    kt::ScriptedPrompts fake;
    // Expected texts match on a part, as "готово" does in "Всё готово". An expectation is used up
    // by its call, while an allowed text may come repeatedly, as "повтор" does twice below.
    fake.expectBox("Сохранить", Answer::Yes, Icon::Question, Buttons::YesNo)
        .expectMessage("готово")
        .allow("повтор", Answer::Ok)
        .expectOpenFile("/tmp/a.dnp");
    EXPECT_EQ(prompts().messageBox("Сохранить профиль?", "Вопрос", Icon::Question, Buttons::YesNo),
              Answer::Yes);
    prompts().showMessage("Всё готово");
    prompts().showMessage("повтор 1");
    prompts().showMessage("повтор 2");
    EXPECT_EQ(prompts().openFileName("Открыть", "", ""), "/tmp/a.dnp");
    EXPECT_TRUE(fake.unexpected().isEmpty());
    EXPECT_TRUE(fake.pending().isEmpty());

    // Wrong buttons do not match; the unexpected box gets the negative answer.
    fake.expectBox("Удалить", Answer::Yes, std::nullopt, Buttons::YesNo);
    // The box offers OkCancel where YesNo was expected, so the expectation stays pending and the
    // box is counted as unexpected, together with the unplanned save dialog below.
    EXPECT_EQ(prompts().messageBox("Удалить?", "", Icon::Question, Buttons::OkCancel), Answer::Cancel);
    EXPECT_TRUE(prompts().saveFileName("Сохранить", "", "", "dnp").isEmpty());
    EXPECT_EQ(fake.unexpected().size(), 2);
    EXPECT_EQ(fake.pending().size(), 1);
    // Seven calls: one box, three messages and one open dialog that matched, then the box and the
    // save dialog that did not.
    EXPECT_EQ(fake.calls().size(), 7);
}

TEST(StatusSink, RecordsEveryLine)
{
    kt::RecordingStatusSink sink;
    ShowStatus("a", kStatusError);
    ShowStatus("b", kStatusInfo, false);
    EXPECT_EQ(sink.texts(), (QStringList{"a", "b"}));
    EXPECT_EQ(sink.errors(), QStringList{"a"});
    EXPECT_FALSE(sink.last().autoClear);
}

TEST(SerialDevice, PtyExclusiveRawExchange)
{
    kt::PtyPair pty;
    QString why;
    if (!pty.start(&why)) {
        // Whether a missing pseudo-terminal pair skips the test or fails it is decided by the
        // fixture, so an environment that must have one cannot pass by skipping.
        if (kt::PtyPair::mayskip())
            GTEST_SKIP() << why.toStdString();
        FAIL() << why.toStdString();
    }
    SerialDevice a, b, again;
    ASSERT_TRUE(a.open(pty.a()));
    EXPECT_FALSE(again.open(pty.a()));  // exclusive, even within one process
    ASSERT_TRUE(b.open(pty.b()));
    // What the driver holds afterwards, read back: rates outside the POSIX table included. A
    // pseudo-terminal keeps no parity, so parity is compared on lines that hold it.
    const bool parityHeld = kt::holdsParity(a.fd());
    // 14400 and 56000 are the rates without a B constant in POSIX. Parity and stop bits vary
    // between rows so that a setting left over from the row before is noticed.
    const LineSettings lines[] = {
        {115200, Parity::None, 1}, {19200, Parity::Even, 2}, {9600, Parity::Odd, 1},
        {14400, Parity::Even, 1},  {56000, Parity::None, 2}, {600, Parity::Odd, 2},
    };
    for (const LineSettings& l : lines) {
        ASSERT_TRUE(a.readSettings());
        ASSERT_TRUE(a.applySettings(l)) << l.baud;
        const kt::LineReadBack r = kt::readLine(a.fd());
        ASSERT_TRUE(r.ok) << l.baud;
        EXPECT_EQ(r.baud, l.baud);
        if (parityHeld)
            EXPECT_EQ(r.parity, l.parity) << l.baud;
        EXPECT_EQ(r.stopBits, l.stopBits) << l.baud;
        EXPECT_EQ(r.dataBits, 8) << l.baud;
        EXPECT_TRUE(r.raw) << l.baud;
    }
    // The ends now differ, a at 600 baud from the last row and b at 115200. A pseudo-terminal
    // passes bytes without clocking them, so the exchange still works.
    ASSERT_TRUE(b.applySettings({115200, Parity::None, 1}));
    // Each byte is one a terminal may alter: 0D and 0A are translated as line ends, 11 and 13 are
    // taken as flow control, 03 raises an interrupt and FF can be doubled when parity errors are
    // marked.
    const std::uint8_t out[] = {0x00, 0x0D, 0x0A, 0x11, 0x13, 0xFF, 0x03};  // raw: nothing translated
    EXPECT_EQ(a.write(out, sizeof out), static_cast<long>(sizeof out));
    EXPECT_TRUE(a.waitWritten(1000));
    std::uint8_t in[16] = {};
    std::size_t got = 0;
    // The bytes may arrive in pieces, so reads are gathered for at most 100 waits of 50 ms, about
    // 5 s. A negative read result counts as zero and cannot move the position back.
    for (int i = 0; i < 100 && got < sizeof out; ++i) {
        b.waitReadable(50);
        if (got == 0) {
            EXPECT_GE(b.inputQueueCount(), 0);
        }
        got += static_cast<std::size_t>(std::max(0L, b.read(in + got, sizeof in - got)));
    }
    ASSERT_EQ(got, sizeof out);
    EXPECT_EQ(0, memcmp(in, out, sizeof out));
    EXPECT_TRUE(b.purge(true, true));
    EXPECT_EQ(b.inputQueueCount(), 0);

    // Real ports of the machine may be listed too; only the pty links matter here.
    const auto links = [&] {
        return enumerateSerialPorts().filter(pty.folder());
    };
    qputenv("KES_SERIAL_LINKS", pty.folder().toLocal8Bit());
    EXPECT_TRUE(links().isEmpty());  // both ends are held
    b.close();
    EXPECT_EQ(links(), QStringList{pty.b()});
    // The variable takes a colon-separated list in which an entry may be a folder or a single
    // link. An entry that does not exist is passed over without losing the others.
    qputenv("KES_SERIAL_LINKS", (pty.b() + ":/nonexistent").toLocal8Bit());
    EXPECT_EQ(links(), QStringList{pty.b()});
    qunsetenv("KES_SERIAL_LINKS");
}

namespace {

// A one-shot listener on 127.0.0.1 whose accepted socket the test controls.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one, and
        // getsockname() below reads back which. Runs side by side therefore do not collide on a
        // fixed port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 1);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd); }
    // The caller owns the returned socket and closes it, which is how a test chooses the way the
    // connection ends.
    int accept() { return ::accept(fd, nullptr, nullptr); }
};

}  // namespace

// What a user who may not open a serial device is told, by who owns the device and which groups
// the user is in on paper and in this session.
TEST(SerialDevice, PermissionMessageNamesTheGroupAndTheCommand)
{
    if (!kt::canDropPrivileges()) {
        if (kt::mustDropPrivileges())
            FAIL() << "needs root to act as an unprivileged user";
        GTEST_SKIP() << "needs root to act as an unprivileged user";
    }
    const gid_t dialout = kt::groupId("dialout"), nogroup = kt::groupId("nogroup");
    ASSERT_NE(dialout, gid_t(-1));
    ASSERT_NE(nogroup, gid_t(-1));
    const QString head = QString::fromUtf8("Нет прав доступа к порту %1.\n\r");
    // Here owner is the group that owns the device and session the group nobody runs with. A null
    // text means that access is granted: no message, and the open succeeds.
    struct Case { const char* what; gid_t owner; mode_t mode; gid_t session; const char* text; };
    // In the second row the device belongs to nogroup, nobody's group on paper, but the session
    // runs with dialout, hence the advice to log in again. In the third, mode 0600 gives the group
    // nothing, so joining one would not help.
    const Case cases[] = {
        {"outside the group", dialout, 0660, nogroup,
         "Для работы с COM-портами пользователь должен входить в группу dialout. Добавьте его в "
         "группу командой\n\rsudo usermod -aG dialout nobody\n\rи войдите в систему заново."},
        {"in the group since this session began", nogroup, 0660, dialout,
         "Пользователь nobody уже входит в группу nogroup, но это действует только после нового "
         "входа в систему.\n\rВыйдите из системы и войдите снова."},
        {"no group grants access", 0, 0600, nogroup, "Обратитесь к администратору компьютера."},
        {"in the group", dialout, 0660, dialout, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // Qt's flags use one hex digit each for owner, current user, group and others, so 0x7755
        // is mode 0755 and lets nobody reach the terminal inside.
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
        kt::RestrictedPty pty;
        ASSERT_TRUE(pty.start(dir.path(), c.owner, c.mode));
        // The terminal is set up before the identity changes, because giving a device to another
        // group takes root. Destruction runs in reverse, so nobody ends before the terminal and
        // the folder are cleaned up.
        kt::AsNobody nobody(c.session);
        ASSERT_TRUE(nobody.ok());
        const QString message = serialPermissionMessage(pty.path());
        EXPECT_EQ(message, c.text ? head.arg(pty.path()) + QString::fromUtf8(c.text) : QString());
        SerialDevice dev;
        EXPECT_EQ(dev.open(pty.path()), c.text == nullptr);
    }
}

TEST(TcpClient, DataCloseAndReset)
{
    TcpClient c;
    {
        Listener gone;
        // The listener is opened only to learn a port number and then closed, so that nothing
        // listens there and the connection is refused.
        const std::uint16_t port = gone.port;
        ::close(gone.fd);
        // Marks the socket as closed. Otherwise the destructor would close the same number again,
        // which by then could belong to another socket.
        gone.fd = -1;
        EXPECT_EQ(c.connectTo("127.0.0.1", port, 1000), TcpError::Refused);
    }
    Listener l;
    ASSERT_EQ(c.connectTo("127.0.0.1", l.port), TcpError::None);
    // Connecting before accept() works in one thread because the system completes the handshake
    // for a listening socket and queues the connection.
    int peer = l.accept();
    EXPECT_EQ(c.waiting(), 0);
    const std::uint8_t msg[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(::send(peer, msg, sizeof msg, 0), 5);
    ASSERT_TRUE(c.waitForData(2000));
    EXPECT_EQ(c.waiting(), 5);
    std::uint8_t buf[8];
    EXPECT_EQ(c.read(buf, 2), 2);
    // Two of the five bytes were read, so three are still waiting to be dropped. The connection
    // itself stays up, as the 0 below shows, where a lost one would give -1.
    c.discardWaiting();
    EXPECT_EQ(c.waiting(), 0);
    ::close(peer);  // orderly close
    // The result is not checked, since the call only gives the close time to arrive. It is
    // waiting() that tells the ended connection, by -1, from a quiet one, by 0.
    c.waitForData(2000);
    EXPECT_EQ(c.waiting(), -1);
    EXPECT_EQ(c.lastError(), TcpError::Closed);
    EXPECT_FALSE(c.connected());

    // The same client connects again after a close by the peer, and lastError() must then report
    // the new ending, not the earlier one.
    ASSERT_EQ(c.connectTo("127.0.0.1", l.port), TcpError::None);
    peer = l.accept();
    // Lingering switched on with a time of 0 makes close() send a reset instead of the orderly
    // end, so the client must report Reset where it reported Closed before.
    linger lg{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(peer);  // reset
    c.waitForData(2000);
    EXPECT_EQ(c.waiting(), -1);
    EXPECT_EQ(c.lastError(), TcpError::Reset);
}
