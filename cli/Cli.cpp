/*
 * Turns one command line into an exit code. RunCli clears the output-failure state and calls
 * runCommand, which picks a handler by the first word; the handler takes the connection words out
 * of the arguments, parses what is left, and only then touches files or the bus. An error that
 * ends a command travels as a thrown Failure, which runCommand prints as a single line and maps to
 * the failure code. Runs over a gateway list keep each gateway's error in its SaveJob instead, so
 * the other gateways go on. Bus work happens inside a GatewaySession, with a Journal and its
 * JournalScope set up first on the thread that does the work.
 */
#include "cli/Cli.h"

#include "cli/Console.h"
#include "cli/Monitor.h"
#include "cli/Gateway.h"
#include "cli/ProfileDiff.h"
#include "dali/DaliCommands.h"
#include "korvis/KorvisVocab.h"
#include "model/Emergency.h"
#include "model/Replacement.h"
#include "model/ProfileJson.h"
#include "platform/SafeWrite.h"
#include "report/Report.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#ifndef KES_VERSION
// Used when the build does not define the version; --version then prints "kestrane-cli 0".
#define KES_VERSION "0"
#endif

namespace dalicfg::cli {

namespace {

// UTF-8 text, printed to the output with code 0 for --help, and to the console with the failure
// code when there are no arguments. The limits and defaults told here are enforced elsewhere, for
// example the 60 seconds in cmdSave and the ranges in parseArgs, so a change there has to be made
// here too.
const char kHelp[]
    = "Использование:\n"
      "  kestrane-cli save  ПОДКЛЮЧЕНИЕ -o ФАЙЛ.dnp\n"
      "  kestrane-cli save  --gateways СПИСОК -o ПАПКА [--dated [--keep N] [--json]]\n"
      "                     [--connect-wait СЕКУНДЫ]\n"
      "  kestrane-cli load  ПОДКЛЮЧЕНИЕ ФАЙЛ.dnp [--yes]\n"
      "  kestrane-cli diff  ПОДКЛЮЧЕНИЕ ФАЙЛ.dnp [--json]\n"
      "  kestrane-cli diff  ФАЙЛ_A.dnp ФАЙЛ_B.dnp [--json]\n"
      "  kestrane-cli report ФАЙЛ.dnp|ПОДКЛЮЧЕНИЕ -o ОТЧЁТ.html|.pdf|.csv [--title НАЗВАНИЕ]\n"
      "  kestrane-cli replace ПОДКЛЮЧЕНИЕ ФАЙЛ.dnp [--yes] [--map НОВЫЙ=СТАРЫЙ]...\n"
      "  kestrane-cli monitor --tcp АДРЕС[:ПОРТ] | --usb УСТРОЙСТВО [-o ФАЙЛ] [--csv]\n"
      "                      [--rotate daily|РАЗМЕР] [--stats]\n"
      "  kestrane-cli monitor --decode ФАЙЛ [-o ФАЙЛ.csv] [--stats]\n"
      "  kestrane-cli emergency ПОДКЛЮЧЕНИЕ [--json]\n"
      "  kestrane-cli emergency --gateways СПИСОК -o ПАПКА\n"
      "  kestrane-cli emergency ПОДКЛЮЧЕНИЕ --start function|duration\n"
      "               [--address A | --group G] [--yes] [--wait]\n"
      "  kestrane-cli --help | --version\n"
      "\n"
      "Команды:\n"
      "  save   найти устройства на шине, как Kestrane, и сохранить профиль сети (.dnp)\n"
      "  load   записать профиль сети в устройства (с теми же проверками, что и Kestrane);\n"
      "         без --yes спрашивает подтверждение\n"
      "  diff   сравнить профиль с шиной (отсутствующие, новые устройства и устройства\n"
      "         другого типа, различия параметров, групп и сцен, отказы ламп и устройств)\n"
      "         или два профиля; --json выводит результат в формате JSON\n"
      "  report отчёт о сети для сдачи объекта: устройства с адресами, именами, типами,\n"
      "         группами, уровнями и сценами, группы, датчики, отказы и (для подключения)\n"
      "         шлюз; формат по расширению файла: .html (одна страница для печати на A4),\n"
      "         .pdf или .csv (строка на устройство); --title - название объекта\n"
      "  replace заменить вышедшие из строя устройства: новое устройство получает адрес\n"
      "         и настройки отсутствующего устройства профиля. Устройства без короткого\n"
      "         адреса сначала получают свободный адрес (расширение сети). Пары\n"
      "         подбираются сами, когда на тип приходится одно новое и одно отсутствующее\n"
      "         устройство (датчик - оба канала); иначе --map НОВЫЙ=СТАРЫЙ (адреса,\n"
      "         например --map 3=1). Другой тип устройства - только с --map и --yes.\n"
      "         Без --yes спрашивает подтверждение. Код: 0 - всё заменено и проверено,\n"
      "         1 - заменять нечего, 2 - ошибка\n"
      "  monitor запись монитора шины: строки порта монитора шлюза (порт 5000) или\n"
      "         USB-программатора с временем, как лог Mirovel, или с --csv таблицей с\n"
      "         разобранными кадрами (время, источник, адрес, команда, ответ, строка).\n"
      "         Без -o строки идут в стандартный вывод. --rotate начинает новый файл\n"
      "         каждые сутки или по достижении РАЗМЕРА (например 100M); файл пишется\n"
      "         целиком. Потерянное соединение восстанавливается с нарастающей паузой,\n"
      "         перерыв отмечается в записи. Ctrl-C или SIGTERM завершают запись;\n"
      "         --stats печатает загрузку шины и таблицу по адресам в конце и по\n"
      "         SIGUSR1. --decode разбирает сохранённый лог или CSV без подключения\n"
      "  emergency аварийные светильники (DALI тип 1): режим, отказы, батарея, результаты\n"
      "         и время следующих тестов каждого; код 0 - все исправны, 1 - отказ или\n"
      "         просроченный тест, 2 - опрос не удался. С --gateways: все шлюзы списка\n"
      "         параллельно, отчёт шлюза в ПАПКА/ИМЯ.json. --start запускает\n"
      "         функциональный тест (function) или тест продолжительности (duration)\n"
      "         на адресе, группе или всех (без --yes спрашивает), --wait ждёт результатов\n"
      "\n"
      "ПОДКЛЮЧЕНИЕ:\n"
      "  --tcp АДРЕС[:ПОРТ] [--unit N]          Modbus-TCP (порт 502, unit id 1)\n"
      "  --rtu УСТРОЙСТВО [--baud B] [--parity none|even|odd] [--stop 1|2] [--slave N]\n"
      "                                         Modbus-RTU (19200, none, 1, slave id 1)\n"
      "  --usb УСТРОЙСТВО                       USB-программатор DALI-OKTA\n"
      "\n"
      "СПИСОК шлюзов для save --gateways: текстовый файл, по шлюзу в строке\n"
      "  ИМЯ ПОДКЛЮЧЕНИЕ          например: корпус-1 --tcp 10.0.6.1 --unit 1\n"
      "(пустые строки и строки с # пропускаются), или JSON:\n"
      "  [{\"name\": \"корпус-1\", \"tcp\": \"10.0.6.1:502\", \"unit\": 1},\n"
      "   {\"name\": \"щит-2\", \"rtu\": \"/dev/ttyUSB0\", \"baud\": 19200, \"slave\": 2}]\n"
      "Шлюзы опрашиваются параллельно, каждый по своему подключению; профиль шлюза\n"
      "сохраняется в ПАПКА/ИМЯ.dnp. Отказ одного шлюза не останавливает остальные.\n"
      "Пока сеть не готова, первое подключение повторяется до --connect-wait секунд\n"
      "(по умолчанию 60) или пока не ответит какой-нибудь шлюз списка.\n"
      "С --dated каждый запуск пишет в свою подпапку по времени начала\n"
      "(ПАПКА/2026-12-14_02-00-00/ИМЯ.dnp) и выводит, что изменилось у каждого шлюза\n"
      "с его предыдущей копии; --json также записывает это в changes.json той же\n"
      "подпапки; --keep N оставляет N последних запусков (последняя удачная копия\n"
      "каждого шлюза не удаляется). Устройство, которого нет в новой копии, но которое\n"
      "есть в более старой, называется в каждом запуске, пока оно не вернётся или не\n"
      "будет заменено (\"A5 отсутствует с 2026-12-13_02-00-00\"), и последняя копия\n"
      "с ним не удаляется. Код: 0 - без изменений, 1 - есть изменения или\n"
      "отсутствующие устройства, 2 - ошибка хотя бы одного шлюза (остальные сохранены).\n"
      "\n"
      "Ход работы и сообщения выводятся в стандартный поток ошибок.\n"
      "Код завершения: 0 - успешно (различий нет), 1 - diff нашёл различия, 2 - ошибка.\n";

// Thrown by value for an error that ends the whole command and caught in runCommand. The text
// carries no "Ошибка: " in front, because runCommand adds it.
struct Failure {
    QString text;
};

// Positional arguments and the flags a command accepts; anything else is refused.
struct Args {
    // Words that are not flags, in the order given. Each command checks how many it got.
    QStringList positional;
    // A file for a single save and for a report, a folder for the runs over a gateway list.
    QString output;
    QString gateways;
    QString title;
    bool yes = false;
    bool json = false;
    bool dated = false;
    int keep = 0;      // --keep N: dated runs kept, 0 = all
    // -1 means the flag was not given, which is kept apart from an explicit 0: cmdSave turns -1
    // into 60 seconds, while 0 gives one attempt and no retry.
    int connectWait = -1;  // --connect-wait S: seconds the first connection is retried
    // Empty means that the emergency command only reads and reports.
    QString start;     // emergency --start function|duration
    // -1 means not given here and in group, because 0 is a valid address and a valid group.
    int address = -1;  // --address A
    int group = -1;    // --group G
    bool wait = false;
    QStringList maps;  // --map NEW=OLD, in order
};

// Has to run after takeConnection: the connection flags are in no command's allowed set, so a
// --tcp still in the list would be refused as unknown. The allowed set names every accepted
// spelling, such as both -o and --output. A repeated flag overwrites its earlier value, so "--keep
// 3 --keep 5" gives 5; --map alone collects its values.
Args parseArgs(QStringList args, const QSet<QString>& allowed)
{
    Args a;
    for (int i = 0; i < args.size(); ++i) {
        const QString& s = args[i];
        // Moves the loop's own index, so the ++i of the loop then steps past the value. The next
        // word is taken as it stands, even with a dash in front, which is how "--keep -1" gets to
        // the range check and its own message.
        auto value = [&]() {
            if (i + 1 >= args.size())
                throw Failure {QStringLiteral("после %1 нужно значение").arg(s)};
            return args[++i];
        };
        // A two-character word such as -y counts as a flag, and so does -5; a longer word with a
        // single dash, such as -abc, is positional.
        if (s.startsWith(QLatin1String("--")) || (s.startsWith('-') && s.size() == 2)) {
            // Checked before any value is read, so a flag that belongs to another command is named
            // as unknown rather than as lacking a value.
            if (!allowed.contains(s))
                throw Failure {QStringLiteral("неизвестный параметр: %1").arg(s)};
            if (s == QLatin1String("-o") || s == QLatin1String("--output"))
                a.output = value();
            else if (s == QLatin1String("--gateways"))
                a.gateways = value();
            else if (s == QLatin1String("--title"))
                a.title = value();
            else if (s == QLatin1String("--yes") || s == QLatin1String("-y"))
                a.yes = true;
            else if (s == QLatin1String("--json"))
                a.json = true;
            else if (s == QLatin1String("--map"))
                a.maps << value();
            else if (s == QLatin1String("--dated"))
                a.dated = true;
            else if (s == QLatin1String("--wait"))
                a.wait = true;
            else if (s == QLatin1String("--start")) {
                a.start = value();
                // With only these two words let through, emergencyStart can take everything that
                // is not "function" as the duration test.
                if (a.start != QLatin1String("function") && a.start != QLatin1String("duration"))
                    throw Failure {QStringLiteral("--start %1: function или duration").arg(a.start)};
            } else if (s == QLatin1String("--address") || s == QLatin1String("--group")) {
                const QString v = value();
                bool ok = false;
                const int n = v.toInt(&ok);
                // A DALI bus has 64 short addresses and 16 groups, numbered from 0.
                const int last = s == QLatin1String("--address") ? 63 : 15;
                if (!ok || n < 0 || n > last)
                    throw Failure {QStringLiteral("%1 %2: нужно число 0..%3").arg(s, v).arg(last)};
                (s == QLatin1String("--address") ? a.address : a.group) = n;
            }
            else if (s == QLatin1String("--keep")) {
                const QString v = value();
                bool ok = false;
                a.keep = v.toInt(&ok);
                // 0 is refused because it is the field's value for "keep all", and cmdSave tests
                // keep > 0 to see whether the flag was given. A word that is no number also gives
                // 0, with ok false.
                if (!ok || a.keep < 1)
                    throw Failure {QStringLiteral("--keep %1: нужно число запусков от 1").arg(v)};
            }
            else if (s == QLatin1String("--connect-wait")) {
                const QString v = value();
                bool ok = false;
                a.connectWait = v.toInt(&ok);
                if (!ok || a.connectWait < 0 || a.connectWait > 3600)
                    throw Failure {
                        QStringLiteral("--connect-wait %1: нужно число секунд 0..3600").arg(v)};
            }
        } else {
            a.positional << s;
        }
    }
    return a;
}

// Removes the connection words from args, so that parseArgs sees only the command's own flags.
// When no connection is required and none is given, the result is a default Connection that looks
// like any other, so a caller that accepts both has to look for the flags itself before this call.
Connection takeConnection(QStringList& args, bool required)
{
    QString error;
    std::optional<Connection> c = TakeConnection(args, &error);
    // Tested before the missing value, so a malformed connection gets its own message and not the
    // one for a connection that was never given.
    if (!error.isEmpty())
        throw Failure {error};
    if (!c) {
        if (required)
            throw Failure {QStringLiteral("не указано подключение: --tcp, --rtu или --usb")};
        return Connection {};
    }
    return *c;
}

// Gives the whole file or leaves by Failure, so callers need no check of their own.
QByteArray readFile(const QString& path)
{
    const auto bytes = model::profile::ReadWhole(path);
    if (!bytes)
        throw Failure {QStringLiteral("не удалось открыть файл %1").arg(path)};
    return *bytes;
}

// Throws for a file that cannot be opened as well as for one that does not parse, with the path in
// front of the message. A profile with some settings missing still comes back; cmdLoad looks at
// its missing count and asks the user.
model::ParsedProfile readProfile(const QString& path)
{
    model::ProfileParse parsed = model::ParseProfileFile(readFile(path));
    if (!parsed.profile)
        throw Failure {QStringLiteral("%1: %2").arg(path, OneLine(parsed.error))};
    // The parse result is a local about to go away, so the profile is moved out of it instead of
    // being copied.
    return std::move(*parsed.profile);
}

// A failed write is not reported here. RunCli asks OutputFailure once, after the command has
// ended, and changes the exit code then.
void print(std::FILE* out, const QString& text)
{
    WriteOutput(out, text.toUtf8());
}

// The folder a command writes to is checked before any bus work: a bus read of a minute is not
// to end in a file that cannot be written.
void requireWritableFolder(const QString& dir)
{
    if (const QString why = platform::FolderWriteProblem(dir); !why.isEmpty())
        throw Failure {QStringLiteral("не удалось записать в папку %1: %2").arg(dir, why)};
}

void requireWritableFolderFor(const QString& path)
{
    if (const QString why = platform::FolderWriteProblemFor(path); !why.isEmpty())
        throw Failure {QStringLiteral("не удалось записать файл %1: %2").arg(path, why)};
}

// --- one gateway's save -------------------------------------------------------------------------

// A nightly run may start before the network is up (a user unit cannot wait for it): the first
// connection of each gateway is retried until the run's deadline, or until some gateway of the
// run has answered - then the network is up, and a gateway that still does not answer is down.
struct NetworkWait {
    // Written before the worker threads start and only read by them, so it needs no lock. The
    // steady clock keeps the wait the same length when the system time is set meanwhile.
    std::chrono::steady_clock::time_point until;
    // The length of the wait, from which the deadline is computed and which the messages quote.
    int seconds = 0;
    // Goes from false to true and never back. It is atomic because every gateway's thread may set
    // it while others read it.
    std::atomic<bool> up {false};
};

// The order for one gateway together with its result. A worker writes only to its own job, and the
// results are read after all threads have been joined, so the fields need no lock. The emergency
// command uses the same type, with a .json path and the number of emergency luminaires in devices.
struct SaveJob {
    QString name;  // "" for the single save
    Connection connection;
    QString path;
    // Not owned: it points at a local of cmdSave, which outlives the threads because runInParallel
    // joins them. Null, as for a single save and for the emergency command, means one attempt.
    NetworkWait* wait = nullptr;  // a list's run: the first connection is retried
    // results
    bool ok = false;
    int devices = 0;
    QString error;
};

// Tries once a second until the connection opens or waiting has no more sense. The deadline is
// looked at between attempts and does not cut one short. With a wait of 3 seconds and attempts
// that fail at once, it tries at about 0, 1 and 2 seconds: at 2 the next pause would reach the
// deadline, so it gives up.
bool openFirstConnection(GatewaySession& session, const SaveJob& job,
                         const GatewaySession::Progress& progress, QString* error)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto pause = std::chrono::seconds(1);
    bool retried = false;
    for (;;) {
        if (session.open(job.connection, error)) {
            // Tells the other gateways' threads that the network works; each of them stops at its
            // next failed attempt instead of waiting for the deadline.
            if (job.wait)
                job.wait->up = true;
            return true;
        }
        // The null test comes first and guards the two others. The pause is added to the current
        // time so that the thread does not sleep only to find the deadline gone.
        if (!job.wait || job.wait->up || Clock::now() + pause >= job.wait->until) {
            // retried can be true only when job.wait is set, so the pointer needs no test here.
            if (retried)
                *error += QStringLiteral(" (попытки в течение %1 с)").arg(job.wait->seconds);
            return false;
        }
        // Told once, at the first failure; later failures would repeat the same line every second.
        if (!retried)
            progress(0, QStringLiteral("нет связи (%1), повтор до %2 с")
                            .arg(*error)
                            .arg(job.wait->seconds));
        retried = true;
        std::this_thread::sleep_for(pause);
    }
}

// Puts its outcome into the job and does not throw for an expected error, since for a list it runs
// on a worker thread, where an exception that left the thread function would end the whole
// program. job.ok is set as the very last step, so each early return leaves it false.
void runSave(SaveJob& job, Console& console)
{
    // Declared before the scope that is given it, so it is destroyed after that scope.
    Journal journal;
    journal.tag = job.name;
    JournalScope scope(journal);
    auto progress
        = [&](int percent, const QString& phase) { console.progress(job.name, percent, phase); };
    progress(0, QStringLiteral("подключение к %1").arg(job.connection.describe()));
    GatewaySession session;
    BusSnapshot snap;
    QString error;
    // The network is read only when the connection opened, and error holds the text of whichever
    // step failed. The false stands where diff and report, which use the device status, pass true.
    if (!openFirstConnection(session, job, progress, &error)
        || !session.readNetwork(snap, false, progress, &error)) {
        job.error = error;
        progress(100, QStringLiteral("ошибка"));
        return;
    }
    // The snapshot holds all that is still needed, so the link is let go before the file is
    // written.
    session.close();
    job.devices = static_cast<int>(snap.records.size());
    // An empty bus counts as an error and returns before the write, so a profile already at this
    // path is not replaced by one without devices.
    if (snap.records.empty()) {
        job.error = QStringLiteral("нет объектов для сохранения, профиль не сохранён");
        return;
    }
    QString why;
    if (!model::profile::WriteWhole(
            job.path, model::BuildProfileFile(snap.records, snap.groupNames), &why)) {
        job.error = QStringLiteral("не удалось записать файл %1: %2").arg(job.path, why);
        return;
    }
    job.ok = true;
}

// Each gateway on its own thread, with its own link: the run lasts as long as the slowest.
// Gateways on one serial line (RTU slaves on one RS-485 bus) share its port, which opens
// exclusively, so they take turns on one thread.
void runInParallel(std::vector<SaveJob>& jobs, const std::function<void(SaveJob&)>& run)
{
    // Keeps pointers into jobs, so the vector must not grow or shrink until the threads are
    // joined. Each key of the map becomes one thread.
    std::map<QString, std::vector<SaveJob*>> lines;
    for (SaveJob& job : jobs) {
        // Everything that is not TCP counts as a serial line, the USB programmer included. A TCP
        // key is made of the gateway's name, which is unique in a list, so each TCP gateway gets a
        // thread of its own. A serial key is the device's canonical path, so a symbolic link and
        // the /dev/ttyUSB0 it points to fall into one group. For a device that does not exist Qt
        // gives an empty canonical path, which would throw all such devices together; the absolute
        // path keeps them apart.
        const bool serial = job.connection.kind != Connection::Kind::Tcp;
        const QFileInfo device(job.connection.device);
        const QString key = !serial ? QStringLiteral("tcp:") + job.name
            : device.exists()       ? device.canonicalFilePath()
                                    : device.absoluteFilePath();
        // Pushed in list order, which is also the order in which the gateways of one line take
        // their turns.
        lines[key].push_back(&job);
    }
    std::vector<std::thread> threads;
    threads.reserve(lines.size());
    // The captured references stay valid because the map and run live until the joins below. run
    // is called from several threads at once, so whatever it shares between jobs needs a lock, as
    // the report map in cmdEmergency has.
    for (auto& [key, group] : lines)
        threads.emplace_back([&group, &run] {
            for (SaveJob* job : group)
                run(*job);
        });
    // After this no thread touches the jobs any more, and the caller may read their results.
    for (std::thread& t : threads)
        t.join();
}

// --- the gateway list ----------------------------------------------------------------------------

// The words of a line; "..." keeps spaces inside one word.
QStringList splitWords(const QString& line)
{
    QStringList words;
    // The quoted form is tried first at each position, otherwise a run of non-space characters is
    // taken. The line: a --rtu "/dev/my port" gives the three words a, --rtu and /dev/my port.
    static const QRegularExpression re(QStringLiteral(R"re("([^"]*)"|(\S+))re"));
    auto it = re.globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        // capturedStart is -1 when the quoted form did not take part in the match. The quotes
        // themselves are outside the group, so they are dropped.
        words << (m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2));
    }
    return words;
}

// Both formats are first brought to the same shape, a name with a list of connection words, so
// that one TakeConnection call and one set of name checks serve both. The first problem throws,
// and nothing is created here: folder is only used to build the paths.
std::vector<SaveJob> readGatewayList(const QString& path, const QString& folder)
{
    const QByteArray bytes = readFile(path);
    std::vector<std::pair<QString, QStringList>> entries;  // name, connection words
    const QByteArray trimmed = bytes.trimmed();
    // The first byte that is not blank decides the format. No text list is lost by this, because a
    // gateway name cannot start with a bracket.
    if (trimmed.startsWith('[')) {
        // The last argument turns exceptions off, so bad JSON comes back as a discarded value,
        // tested on the next line.
        const auto doc = nlohmann::json::parse(trimmed.toStdString(), nullptr, false);
        if (doc.is_discarded() || !doc.is_array())
            throw Failure {QStringLiteral("%1: неверный JSON").arg(path)};
        int index = 0;
        for (const auto& item : doc) {
            // Counted from 1, for the messages only.
            ++index;
            if (!item.is_object() || !item.contains("name") || !item["name"].is_string())
                throw Failure {
                    QStringLiteral("%1: у шлюза №%2 нет имени (\"name\")").arg(path).arg(index)};
            QStringList words;
            for (const auto& [key, value] : item.items()) {
                if (key == "name")
                    continue;
                // Refused here, where the key and the gateway's number can still be told; further
                // on there are only words.
                static const std::set<std::string> known
                    = {"tcp", "unit", "rtu", "baud", "parity", "stop", "slave", "usb"};
                if (!known.count(key))
                    throw Failure {QStringLiteral("%1: неизвестный ключ \"%2\" у шлюза №%3")
                                       .arg(path, QString::fromStdString(key))
                                       .arg(index)};
                // The object is rewritten as command-line words: {"name": "b", "rtu":
                // "/dev/ttyUSB0", "slave": 2} becomes --rtu /dev/ttyUSB0 --slave 2. This JSON type
                // keeps its keys sorted, so --baud comes before --rtu in whatever order the file
                // has them.
                words << QStringLiteral("--") + QString::fromStdString(key);
                // Strings and whole numbers are accepted; true, null, a nested value or 1.5 ends
                // in the Failure below.
                if (value.is_string())
                    words << QString::fromStdString(value.get<std::string>());
                else if (value.is_number_integer())
                    words << QString::number(value.get<long long>());
                else
                    throw Failure {QStringLiteral("%1: неверное значение \"%2\" у шлюза №%3")
                                       .arg(path, QString::fromStdString(key))
                                       .arg(index)};
            }
            entries.emplace_back(QString::fromStdString(item["name"].get<std::string>()), words);
        }
    } else {
        // Splits the untrimmed bytes, so that blank lines at the top still count and the line
        // number in a message matches the file.
        const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            // Trimming also takes off the carriage return of a file with Windows line ends.
            const QString line = lines[i].trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            QStringList words = splitWords(line);
            // There is a word to take, because a trimmed line that is not empty holds at least one
            // non-space character.
            const QString name = words.takeFirst();
            // Catches a line that begins with --tcp or the like, where the flag would have been
            // taken for the name.
            if (name.startsWith(QLatin1Char('-')))
                throw Failure {
                    QStringLiteral("%1, строка %2: сначала имя шлюза").arg(path).arg(i + 1)};
            entries.emplace_back(name, words);
        }
    }
    if (entries.empty())
        throw Failure {QStringLiteral("%1: список шлюзов пуст").arg(path)};

    // The name becomes a file name in the output folder: no paths, no hidden files.
    static const QRegularExpression safeName(
        QStringLiteral(R"(^\w[\w.\-]*$)"), QRegularExpression::UseUnicodePropertiesOption);
    std::vector<SaveJob> jobs;
    std::set<QString> names;
    for (auto& [name, words] : entries) {
        // The first character has to be a letter, a digit or an underscore; dots and dashes may
        // follow. The Unicode option lets "корпус-1" through, while ".a" and "a/b" are refused.
        if (!safeName.match(name).hasMatch())
            throw Failure {QStringLiteral("%1: недопустимое имя шлюза \"%2\" (буквы, цифры, . _ -)")
                               .arg(path, name)};
        // Names are compared without case, since "A" and "a" would share one file on a file system
        // that ignores case. Uniqueness matters further on as well: the name is the key of a TCP
        // gateway's thread and of its history.
        if (!names.insert(name.toLower()).second)
            throw Failure {QStringLiteral("%1: имя шлюза \"%2\" повторяется").arg(path, name)};
        QString error;
        std::optional<Connection> c = TakeConnection(words, &error);
        // The connection has to use up all the words. The message takes the connection's own error
        // first, then a missing connection, then the words left over.
        if (!c || !words.isEmpty())
            throw Failure {QStringLiteral("%1, шлюз %2: %3")
                               .arg(path, name,
                                   !error.isEmpty() ? error
                                       : !c ? QStringLiteral("не указано подключение")
                                            : QStringLiteral("лишнее: %1").arg(words.join(' ')))};
        SaveJob job;
        job.name = name;
        job.connection = *c;
        // The path for a plain save. A dated run and the emergency command replace it with their
        // own before any work starts.
        job.path = QDir(folder).filePath(name + QStringLiteral(".dnp"));
        jobs.push_back(job);
    }
    return jobs;
}

// Status and the other fields keep their defaults, since a file says nothing about the live bus.
// Throws Failure when the profile does not read.
DiffSide sideFromFile(const QString& path)
{
    DiffSide s;
    s.label = path;
    s.records = readProfile(path).records;
    return s;
}

// --- dated runs of a gateway list ---------------------------------------------------------------

// A run folder is named by its start time; a second run within the same second gets "_2", ...
const QRegularExpression& runPattern()
{
    // The first group is the start time, the second the number of a repeated run:
    // "2026-12-14_02-00-00_2" gives the time and 2, and without a suffix the second group is
    // empty.
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)(?:_(\d+))?$)"));
    return re;
}

// A strict order, as std::sort needs: a run is not before itself. Both names have to match
// runPattern.
bool runBefore(const QString& x, const QString& y)
{
    const auto mx = runPattern().match(x);
    const auto my = runPattern().match(y);
    // The time has a fixed width with the year first, so comparing it as text compares it in time.
    if (mx.captured(1) != my.captured(1))
        return mx.captured(1) < my.captured(1);
    // Compared as numbers, because as text "_10" would come before "_2". A missing suffix reads as
    // 0 and so comes first.
    return mx.captured(2).toInt() < my.captured(2).toInt();
}

// The run folders under the root, oldest first. A link is never a run: the clean-up must not
// follow one out of the backup folder.
QStringList runFolders(const QString& root)
{
    QStringList runs;
    const QFileInfoList entries
        = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    // A folder with a name of another kind is passed over, so it is neither compared with nor
    // removed by the clean-up.
    for (const QFileInfo& e : entries)
        if (!e.isSymLink() && runPattern().match(e.fileName()).hasMatch())
            runs << e.fileName();
    // Everything that walks these runs relies on this order: the newest is at the end, and the
    // searches go backwards.
    std::sort(runs.begin(), runs.end(), runBefore);
    return runs;
}

// Returns the folder's name, not its path, as the name is also used in labels and reports. When
// "2026-12-14_02-00-00" is taken the next try is the same with "_2". A root where no folder can be
// made fails every try and ends in the Failure.
QString makeRunFolder(const QString& root, const QDateTime& start)
{
    const QString base = start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QDir dir(root);
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1_%2").arg(base).arg(n);
        // mkdir has the last word: when another process makes the same folder after the test,
        // mkdir fails here and the next number is tried.
        if (!dir.exists(name) && dir.mkdir(name))
            return name;
    }
    throw Failure {QStringLiteral("не удалось создать папку запуска в %1").arg(root)};
}

// What one gateway's new copy shows against its previous one. The two sides are kept beside the
// differences because the table and the JSON are made from all three.
struct GatewayChange {
    // The order has to match the states array in changeJson, which is indexed by these values.
    enum class State { Unchanged, Changed, First, Failed };
    // First is the answer when the search finds no older copy, so it is what a fresh object says.
    State state = State::First;
    QString previous;  // the run holding the gateway's previous copy
    // With Failed, why the save failed. With Changed, that a copy could not be read, and then
    // differences is empty.
    QString error;
    DiffSide a;
    DiffSide b;
    std::vector<Difference> differences;
};

// What changed since the gateway's newest earlier copy: a night the gateway failed is skipped, so
// the next good night is compared with the last good copy rather than called new.
GatewayChange changeSincePrevious(const QString& root, const QStringList& runs, const QString& run,
                                  const SaveJob& job)
{
    GatewayChange c;
    // Nothing was written in this run, so there is nothing to compare, whatever older copies
    // exist.
    if (!job.ok) {
        c.state = GatewayChange::State::Failed;
        c.error = job.error;
        return c;
    }
    const QString file = job.name + QStringLiteral(".dnp");
    // Goes from the newest run back and stops at the first that has a file for this gateway. runs
    // has to be sorted oldest first.
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        // The list was made after this run's folder, so it holds the run itself; without this test
        // the new copy would be compared with itself. Any run that sorts later is passed over too.
        if (!runBefore(*it, run))
            continue;
        const QString previous = QDir(root).filePath(*it + QLatin1Char('/') + file);
        // The gateway failed in that run or was not in the list then.
        if (!QFileInfo::exists(previous))
            continue;
        c.previous = *it;
        // Covers the old copy alone. A new copy that does not read throws further down and is
        // caught in cmdSave.
        try {
            c.a = sideFromFile(previous);
        } catch (const Failure& f) {
            // A damaged old copy is reported as a change, so that someone looks at it.
            c.state = GatewayChange::State::Changed;
            c.error = f.text;
            return c;
        }
        // The full path is replaced by run and file name, which is enough inside one backup folder
        // and shorter in a table.
        c.a.label = *it + QLatin1Char('/') + file;
        c.b = sideFromFile(job.path);
        c.b.label = run + QLatin1Char('/') + file;
        c.differences = Compare(c.a, c.b);
        c.state = c.differences.empty() ? GatewayChange::State::Unchanged
                                        : GatewayChange::State::Changed;
        return c;
    }
    // No older run holds a copy, so the state is still First.
    return c;
}

// One line for each gateway, followed by the indented table when there are differences to show.
QString changeText(const QString& name, const GatewayChange& c)
{
    switch (c.state) {
    case GatewayChange::State::Failed:
        return QStringLiteral("%1: ОШИБКА: %2\n").arg(name, c.error);
    case GatewayChange::State::First:
        return QStringLiteral("%1: первая копия\n").arg(name);
    case GatewayChange::State::Unchanged:
        return QStringLiteral("%1: без изменений с %2\n").arg(name, c.previous);
    case GatewayChange::State::Changed:
        break;
    }
    // Changed without differences to list: the error tells this case from a real comparison.
    if (!c.error.isEmpty())
        return QStringLiteral("%1: предыдущая копия (%2) не читается: %3\n")
            .arg(name, c.previous, c.error);
    QString text = QStringLiteral("%1: изменений с %2: %3\n")
                       .arg(name, c.previous)
                       .arg(c.differences.size());
    // The table is cut into lines so that each can be indented under its gateway; blank lines are
    // dropped.
    for (const QString& line : DiffTable(c.a, c.b, c.differences).split(QLatin1Char('\n')))
        if (!line.isEmpty())
            text += QStringLiteral("    ") + line + QLatin1Char('\n');
    return text;
}

// The keys name, state, previous and differences are present in every state, with null for no
// previous copy and an empty array for no differences. The error key appears only with a text.
nlohmann::json changeJson(const QString& name, const GatewayChange& c)
{
    static const char* const states[] = {"unchanged", "changed", "first", "failed"};
    nlohmann::json j;
    j["name"] = name.toStdString();
    j["state"] = states[static_cast<int>(c.state)];
    j["previous"] = c.previous.isEmpty() ? nlohmann::json(nullptr)
                                         : nlohmann::json(c.previous.toStdString());
    if (!c.error.isEmpty())
        j["error"] = c.error.toStdString();
    nlohmann::json differences = nlohmann::json::array();
    // Reads DiffJson's text back in, so an entry here has the same form as one from diff --json.
    // If the result is not an object with that key, the array stays empty.
    if (c.state == GatewayChange::State::Changed && c.error.isEmpty()) {
        const auto diff = nlohmann::json::parse(DiffJson(c.a, c.b, c.differences).toStdString(),
                                                nullptr, false);
        if (diff.is_object() && diff.contains("differences"))
            differences = diff["differences"];
    }
    j["differences"] = differences;
    return j;
}

// A device that a gateway's newest copy lacks while an older copy holds it: the newest copy that
// holds it is what `replace` restores it from, so it is reported every run and kept.
struct MissingDevice {
    int address = -1;
    QString since;  // the first run whose copy lacks it
    QString copy;   // the run that holds its last copy
};

struct GatewayHistory {
    QString newest;  // the run holding the gateway's newest copy that reads ("" when none)
    std::vector<MissingDevice> missing;  // by address
};

// The addresses in one copy; nothing when there is no copy or it does not read.
std::optional<std::set<int>> addressesIn(const QString& file)
{
    if (!QFileInfo::exists(file))
        return std::nullopt;
    try {
        std::set<int> addresses;
        // Records with a negative address are left out, since historyOf counts these sets against
        // the number of bus addresses.
        for (const model::ProfileRecord& r : readProfile(file).records)
            if (r.addr >= 0)
                addresses.insert(r.addr);
        return addresses;
    } catch (const Failure&) {
        // Nothing rather than an empty set: an empty set for the newest copy would make every
        // device of the older copies look missing.
        return std::nullopt;
    }
}

// The gateway's copies from the newest back: every address some older copy holds that the newest
// lacks, with the newest copy holding it. A run the gateway failed (no copy) or whose copy does
// not read is passed over.
GatewayHistory historyOf(const QString& root, const QStringList& runs, const QString& name)
{
    // With runs R1 {1,5}, R2 {1,5}, R3 {1} and R4 {1}, the walk starts at R4, so newest is R4 and
    // present is {1}. R3 adds nothing. At R2 address 5 is not present, and the copy looked at
    // before was R3, so it is recorded as missing since R3 with its last copy in R2. R1 changes
    // nothing, because 5 is already recorded.
    GatewayHistory h;
    std::set<int> present;
    std::map<int, MissingDevice> missing;
    QString later;  // the run of the copy after the one looked at
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        const auto addresses = addressesIn(
            QDir(root).filePath(*it + QLatin1Char('/') + name + QStringLiteral(".dnp")));
        if (!addresses)
            continue;
        if (h.newest.isEmpty()) {
            h.newest = *it;
            present = *addresses;
        } else {
            // An address already recorded is left alone, so copy names the newest run that holds
            // it and not the oldest.
            for (int a : *addresses)
                if (!present.count(a) && !missing.count(a))
                    missing[a] = MissingDevice {a, later, *it};
        }
        // Set only for copies that read, so "since" names a run that is known to lack the device
        // and not one where the gateway failed.
        later = *it;
        // The two sets share no address, so once together they fill the whole address range no
        // older copy can add anything, and the remaining files need not be read.
        if (present.size() + missing.size() >= static_cast<size_t>(model::kAddressCount))
            break;
    }
    // The map is ordered by address, which gives the order promised in GatewayHistory.
    for (auto& [address, m] : missing)
        h.missing.push_back(m);
    return h;
}

// Empty when nothing is missing, so it can be appended without a test. arg fills every %1 at once,
// which puts the name both at the start and into the file name.
QString missingText(const QString& name, const std::vector<MissingDevice>& missing)
{
    QString text;
    for (const MissingDevice& m : missing)
        text += QStringLiteral("%1: A%2 отсутствует с %3 (последняя копия с ним: %4/%1.dnp)\n")
                    .arg(name)
                    .arg(m.address)
                    .arg(m.since, m.copy);
    return text;
}

// copy is a path relative to the backup folder, of the form run/name.dnp.
nlohmann::json missingJson(const QString& name, const std::vector<MissingDevice>& missing)
{
    nlohmann::json list = nlohmann::json::array();
    for (const MissingDevice& m : missing)
        list.push_back({{"address", m.address},
                        {"since", m.since.toStdString()},
                        {"copy", (m.copy + QLatin1Char('/') + name + QStringLiteral(".dnp")).toStdString()}});
    return list;
}

struct Pruned {
    // Holds only folders that were removed completely.
    QStringList removed;
    QStringList kept;  // why an older run stays, a line each
};

// Keeps the newest runs; of older runs, every one that holds some gateway's newest copy that reads
// (a gateway that failed for nights keeps its last good profile) or the last copy of a device the
// later copies lack.
Pruned pruneRuns(const QString& root, int keep, const std::vector<SaveJob>& jobs,
                 const std::map<QString, GatewayHistory>& histories)
{
    // Works in two passes: first it collects the reasons to keep an older run, then it removes the
    // runs that have none. With keep 2 and runs R1 to R4, R3 and R4 stay in any case; R2 stays if
    // it holds, say, the last copy of a lost device, and R1 goes.
    const QStringList runs = runFolders(root);
    std::set<QString> newestRuns;
    // The lower bound of 0 covers a keep larger than the number of runs, when all of them stay.
    for (int i = std::max(0, static_cast<int>(runs.size()) - keep); i < runs.size(); ++i)
        newestRuns.insert(runs[i]);
    std::map<QString, QStringList> why;  // older run kept -> reasons
    for (const SaveJob& job : jobs) {
        const auto h = histories.find(job.name);
        // A gateway without a history gives no reason to keep anything.
        if (h == histories.end())
            continue;
        // Needed only for an older run; the newest ones are kept anyway and would only add a line
        // to the output.
        if (!h->second.newest.isEmpty() && !newestRuns.count(h->second.newest))
            why[h->second.newest] << QStringLiteral("последняя удачная копия шлюза %1").arg(job.name);
        // Grouped by run, so that two devices whose last copy is in the same run give one reason
        // with "A5, A7" and not two.
        std::map<QString, QStringList> devices;  // run -> addresses
        for (const MissingDevice& m : h->second.missing)
            if (!newestRuns.count(m.copy))
                devices[m.copy] << QStringLiteral("A%1").arg(m.address);
        for (const auto& [run, addresses] : devices)
            why[run] << QStringLiteral("последняя копия шлюза %1 с %2 (нет в более поздних копиях)")
                            .arg(job.name, addresses.join(QStringLiteral(", ")));
    }
    Pruned p;
    for (const QString& run : runs) {
        if (newestRuns.count(run))
            continue;
        if (const auto w = why.find(run); w != why.end()) {
            p.kept << QStringLiteral("Оставлен запуск %1: %2").arg(run, w->second.join(QStringLiteral("; ")));
            continue;
        }
        // removeRecursively returns false when something could not be deleted, and the run is then
        // not reported as removed.
        if (QDir(QDir(root).filePath(run)).removeRecursively())
            p.removed << run;
    }
    return p;
}

// --- commands ---------------------------------------------------------------------------------

int cmdSave(QStringList args, Console& console, std::FILE* out)
{
    // Looked up before takeConnection, which takes the connection words out of the list.
    const bool many = args.contains(QStringLiteral("--gateways"));
    const bool hasConnection = args.contains(QStringLiteral("--tcp"))
        || args.contains(QStringLiteral("--rtu")) || args.contains(QStringLiteral("--usb"));
    if (many && hasConnection)
        throw Failure {QStringLiteral("с --gateways подключение задаётся в списке")};
    // With a list the result is a default Connection that is not used; each gateway brings its
    // own.
    Connection connection = takeConnection(args, !many);
    const Args a = parseArgs(
        args, {"-o", "--output", "--gateways", "--dated", "--keep", "--json", "--connect-wait"});
    if (a.output.isEmpty())
        throw Failure {QStringLiteral("не указан файл для сохранения (-o)")};
    // keep > 0 is a sound test for "given", because parseArgs refuses 0 and below.
    if ((a.dated || a.keep > 0 || a.json) && !many)
        throw Failure {QStringLiteral("--dated, --keep и --json - только с --gateways")};
    if (a.connectWait >= 0 && !many)
        throw Failure {QStringLiteral("--connect-wait - только с --gateways")};
    if ((a.keep > 0 || a.json) && !a.dated)
        throw Failure {QStringLiteral("--keep и --json - только с --dated")};
    if (!a.positional.isEmpty())
        throw Failure {QStringLiteral("лишний аргумент: %1").arg(a.positional.first())};

    // A single save has no NetworkWait, so the connection is tried once, and its error is thrown
    // to become the command's own.
    if (!many) {
        requireWritableFolderFor(a.output);
        SaveJob job;
        job.connection = connection;
        job.path = a.output;
        runSave(job, console);
        console.finishProgress();
        if (!job.ok)
            throw Failure {job.error};
        print(out,
            QStringLiteral("Профиль сохранён: %1 (устройств: %2)\n")
                .arg(job.path)
                .arg(job.devices));
        return kExitOk;
    }

    // The list is checked whole before any folder is made.
    std::vector<SaveJob> jobs = readGatewayList(a.gateways, a.output);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(a.output))
        throw Failure {QStringLiteral("не удалось создать папку %1").arg(a.output)};
    requireWritableFolder(a.output);
    QString run;
    if (a.dated) {
        // Made before any bus work, and all jobs get the same folder, so the files of one run stay
        // together however long the gateways take.
        run = makeRunFolder(a.output, QDateTime::currentDateTime());
        for (SaveJob& job : jobs)
            job.path = QDir(QDir(a.output).filePath(run)).filePath(job.name + QStringLiteral(".dnp"));
    }
    // The deadline counts from here and is shared by all gateways, not started anew for each. A
    // gateway that waits its turn on a shared serial line uses up the same time.
    NetworkWait wait;
    wait.seconds = a.connectWait >= 0 ? a.connectWait : 60;
    wait.until = std::chrono::steady_clock::now() + std::chrono::seconds(wait.seconds);
    for (SaveJob& job : jobs)
        job.wait = &wait;
    runInParallel(jobs, [&console](SaveJob& job) { runSave(job, console); });
    console.finishProgress();

    // The summary follows the order of the list, not the order in which the gateways finished.
    int failed = 0;
    QString summary;
    for (const SaveJob& job : jobs) {
        if (job.ok) {
            summary += QStringLiteral("%1: сохранено, устройств: %2 -> %3\n")
                           .arg(job.name)
                           .arg(job.devices)
                           .arg(job.path);
        } else {
            ++failed;
            summary += QStringLiteral("%1: ОШИБКА: %2\n").arg(job.name, job.error);
        }
    }
    summary += QStringLiteral("Сохранено профилей: %1 из %2")
                   .arg(jobs.size() - failed)
                   .arg(jobs.size());
    if (failed > 0)
        summary += QStringLiteral(", с ошибкой: %1").arg(failed);
    print(out, summary + QLatin1Char('\n'));
    // Without dated folders there is no earlier copy to compare with, so the code says only
    // whether all gateways were saved.
    if (!a.dated)
        return failed > 0 ? kExitFailure : kExitOk;

    // Read after the saves, so it includes this run; the history depends on that to see the new
    // copies.
    const QStringList runs = runFolders(a.output);
    bool changed = false;
    QString changes = QStringLiteral("Запуск %1, изменения с предыдущей копии:\n").arg(run);
    nlohmann::json report = nlohmann::json::object();
    report["run"] = run.toStdString();
    report["gateways"] = nlohmann::json::array();
    std::map<QString, GatewayHistory> histories;
    int missing = 0;
    for (const SaveJob& job : jobs) {
        // The map keeps the history for the clean-up at the end. A reference to a std::map element
        // stays valid while later gateways are added.
        const GatewayHistory& history = histories[job.name] = historyOf(a.output, runs, job.name);
        GatewayChange c;
        // A new copy that does not read back marks this one gateway as changed with the error, and
        // the loop goes on with the others.
        try {
            c = changeSincePrevious(a.output, runs, run, job);
        } catch (const Failure& f) {
            c.state = GatewayChange::State::Changed;
            c.error = f.text;
        }
        changed = changed || c.state == GatewayChange::State::Changed;
        changes += changeText(job.name, c);
        nlohmann::json j = changeJson(job.name, c);
        // A gateway that failed tonight has no new copy to tell anything missing from.
        const std::vector<MissingDevice> lacking
            = job.ok && history.newest == run ? history.missing : std::vector<MissingDevice> {};
        // lacking is also empty when the new copy does not read: newest is then an older run and
        // not this one.
        changes += missingText(job.name, lacking);
        j["missing"] = missingJson(job.name, lacking);
        missing += static_cast<int>(lacking.size());
        report["gateways"].push_back(j);
    }
    // A missing device counts as a change in every run, even when this copy equals the previous
    // one, so the exit code keeps drawing attention to it.
    changed = changed || missing > 0;
    report["changed"] = changed;
    report["missing"] = missing;
    report["failed"] = failed;
    print(out, changes);
    // A failed gateway outranks a change, as the codes 2, 1 and 0 do in the help text.
    int exit = failed > 0 ? kExitFailure : changed ? kExitDiffers : kExitOk;
    if (a.json) {
        const QString file = QDir(QDir(a.output).filePath(run)).filePath(QStringLiteral("changes.json"));
        QString why;
        // Reported on the console and not thrown, because the clean-up below still has to run and
        // the profiles themselves are saved.
        if (!model::profile::WriteWhole(file, QByteArray::fromStdString(report.dump(2)) + '\n', &why)) {
            console.line(QStringLiteral("Ошибка: не удалось записать файл %1: %2").arg(file, why));
            exit = kExitFailure;
        }
    }
    if (a.keep > 0) {
        // Comes last, since the comparison and the histories above read the older copies that this
        // may remove.
        const Pruned pruned = pruneRuns(a.output, a.keep, jobs, histories);
        if (!pruned.removed.isEmpty())
            print(out, QStringLiteral("Удалены старые запуски: %1\n").arg(pruned.removed.join(QStringLiteral(", "))));
        for (const QString& line : pruned.kept)
            print(out, line + QLatin1Char('\n'));
    }
    return exit;
}

int cmdDiff(QStringList args, Console& console, std::FILE* out)
{
    // Has to be found out before takeConnection removes the flags; afterwards a default Connection
    // would look the same as a given one.
    const bool live = args.contains(QStringLiteral("--tcp"))
        || args.contains(QStringLiteral("--rtu")) || args.contains(QStringLiteral("--usb"));
    Connection connection = takeConnection(args, false);
    const Args a = parseArgs(args, {"--json"});
    DiffSide sa;
    DiffSide sb;
    if (live) {
        if (a.positional.size() != 1)
            throw Failure {QStringLiteral("укажите один файл профиля для сравнения с шиной")};
        // Read before the connection is opened, so a wrong file name costs no bus time.
        sa = sideFromFile(a.positional[0]);
        Journal journal;
        JournalScope scope(journal);
        GatewaySession session;
        BusSnapshot snap;
        QString error;
        auto progress = [&](int percent, const QString& phase) {
            console.progress(QString(), percent, phase);
        };
        progress(0, QStringLiteral("подключение к %1").arg(connection.describe()));
        // The bus is read only when the session opened, and error belongs to the step that failed.
        const bool ok
            = session.open(connection, &error) && session.readNetwork(snap, true, progress, &error);
        console.finishProgress();
        if (!ok)
            throw Failure {error};
        // The file is side a and the bus side b, so the differences run from the saved profile to
        // what is there now.
        sb.label = connection.describe();
        sb.records = snap.records;
        // Only the bus side has a status; a side made from a file leaves it at its default.
        sb.status = snap.status;
        sb.compareNames = false;
    } else {
        if (a.positional.size() != 2)
            throw Failure {
                QStringLiteral("укажите подключение и файл профиля или два файла профиля")};
        sa = sideFromFile(a.positional[0]);
        sb = sideFromFile(a.positional[1]);
    }
    const std::vector<Difference> d = Compare(sa, sb);
    if (a.json) {
        WriteOutput(out, DiffJson(sa, sb, d));
    } else {
        print(out, DiffTable(sa, sb, d));
    }
    // Differences give 1 and not the failure code, so a script can tell "different" from "could
    // not compare".
    return d.empty() ? kExitOk : kExitDiffers;
}

// Everything that can be refused without the bus comes first: the arguments, the file, an empty
// profile and the question about missing settings. The first write follows after the connection is
// open and the user has agreed.
int cmdLoad(QStringList args, Console& console, std::FILE* out)
{
    Connection connection = takeConnection(args, true);
    const Args a = parseArgs(args, {"--yes", "-y"});
    if (a.positional.size() != 1)
        throw Failure {QStringLiteral("укажите один файл профиля")};
    const QString path = a.positional[0];
    // The whole file is checked before anything is sent.
    const model::ParsedProfile profile = readProfile(path);
    if (profile.records.empty())
        throw Failure {QStringLiteral("%1: в профиле нет устройств").arg(path)};
    // The conditions are tested in this order, so the question appears only when something is
    // missing and --yes was not given.
    if (profile.missing > 0 && !a.yes
        && !console.ask(QStringLiteral("В профиле пропущены некоторые настройки! "
                                       "Продолжить загрузку профиля без них?")))
        throw Failure {QStringLiteral("в профиле пропущены некоторые настройки; загрузка отменена "
                                      "(--yes загружает профиль без них)")};

    Journal journal;
    JournalScope scope(journal);
    GatewaySession session;
    QString error;
    if (!session.open(connection, &error))
        throw Failure {error};
    // Asked once the gateway is connected, so the user is not asked to confirm a load that could
    // not begin.
    if (!a.yes
        && !console.ask(QStringLiteral("Загрузить параметры из файла %1 в устройства (%2)? "
                                       "Это может занять несколько минут")
                            .arg(path, connection.describe())))
        throw Failure {QStringLiteral("загрузка не подтверждена, устройства не изменены "
                                      "(--yes загружает без вопроса)")};
    const model::ProfileWriteResult r = session.writeProfile(profile,
        [&](int percent, const QString& phase) { console.progress(QString(), percent, phase); });
    // Taken straight after the write, before the results are judged.
    const bool linkLost = !session.connected();
    console.finishProgress();
    const int total = static_cast<int>(profile.records.size());
    QString report = OneLine(model::ProfileWriteReport(r, total));
    // Added to the report because skipped devices were not changed, which the user should not have
    // to work out from the counts.
    if (r.skipped > 0)
        report += (report.isEmpty() ? QString() : QStringLiteral(" "))
            + QStringLiteral("Недоступные устройства не изменены: %1.").arg(r.skipped);
    // Tested first: a lost link explains the low count and the mismatches, which would otherwise
    // be reported as the trouble.
    if (linkLost)
        throw Failure {QStringLiteral("связь со шлюзом потеряна; параметры записаны в %1 из %2 "
                                      "устройств")
                           .arg(r.written)
                           .arg(total)};
    // Success needs all three: every device written, no mismatch, and no error in the journal.
    // With 10 devices in the profile and 9 written the load fails, even if those 9 are right. The
    // general text is for the case where the report has nothing to say, such as link errors alone.
    if (r.written != total || !r.mismatches.isEmpty() || journal.errors > 0)
        throw Failure {report.isEmpty()
                ? QStringLiteral("при записи были ошибки связи; параметры записаны в %1 "
                                 "из %2 устройств")
                      .arg(r.written)
                      .arg(total)
                : report};
    print(out, QStringLiteral("Профиль загружен: %1 (устройств: %2)\n").arg(path).arg(r.written));
    return kExitOk;
}

// --- emergency lighting, read ------------------------------------------------------------------

struct EmergencyReport {
    std::vector<model::EmergencyGear> gear;
    // readEmergency puts each luminaire into exactly one of these, so together they add up to
    // gear.size().
    int healthy = 0, failed = 0, overdue = 0, unknown = 0;

    // An unanswered luminaire outranks a fault, since the result is then incomplete: 5 healthy and
    // 1 overdue give 1, and one more unknown makes it 2. No luminaires at all give 0.
    int exitCode() const
    {
        return unknown > 0 ? kExitFailure : failed + overdue > 0 ? kExitDiffers : kExitOk;
    }
};

// The gear read whole; false with *error naming the gear whose values were lost on the link
// (a report would show them as unknown, as if the gear had not answered).
bool readEmergency(dali::Dali& dali, const std::vector<int>& addresses, EmergencyReport* out,
                   QString* error)
{
    EmergencyReport& r = *out;
    std::vector<model::AddressFailure> lost;
    // Goes on after a loss, so that the error names every luminaire with lost values and not just
    // the first. The report is filled even when the result is false; the callers then drop it.
    for (int a : addresses) {
        r.gear.push_back(model::ReadEmergencyGear(dali, a, dali.MainDaliFlags));
        if (!r.gear.back().notKnown.isEmpty())
            lost.push_back({a, r.gear.back().notKnown, dali::DaliOutcome::Lost});
        // There is no default branch, so a new health value would be counted nowhere until it gets
        // a case of its own.
        switch (model::AssessEmergency(r.gear.back())) {
        case model::EmergencyHealth::Healthy: ++r.healthy; break;
        case model::EmergencyHealth::Failure: ++r.failed; break;
        case model::EmergencyHealth::Overdue: ++r.overdue; break;
        case model::EmergencyHealth::Unknown: ++r.unknown; break;
        }
    }
    if (lost.empty())
        return true;
    *error = QStringLiteral("не все сведения аварийных светильников удалось считать: %1")
                 .arg(model::AddressFailuresText(lost));
    return false;
}

int cmdReport(QStringList args, Console& console, std::FILE* out)
{
    const bool live = args.contains(QStringLiteral("--tcp"))
        || args.contains(QStringLiteral("--rtu")) || args.contains(QStringLiteral("--usb"));
    Connection connection = takeConnection(args, false);
    const Args a = parseArgs(args, {"-o", "--output", "--title"});
    if (a.output.isEmpty())
        throw Failure {QStringLiteral("не указан файл отчёта (-o)")};
    // The format is settled before any file or bus is touched.
    if (!report::FormatOf(a.output))
        throw Failure {report::UnknownFormatMessage(a.output)};
    requireWritableFolderFor(a.output);

    report::Network network;
    if (live) {
        if (!a.positional.isEmpty())
            throw Failure {QStringLiteral("лишний аргумент: %1").arg(a.positional.first())};
        Journal journal;
        JournalScope scope(journal);
        GatewaySession session;
        BusSnapshot snap;
        QString error;
        auto progress = [&](int percent, const QString& phase) {
            console.progress(QString(), percent, phase);
        };
        progress(0, QStringLiteral("подключение к %1").arg(connection.describe()));
        int typeCode = 0;
        link::RegisterImageArray image {};
        // The steps are chained through ok: each runs only if those before it succeeded, and error
        // keeps the text of the one that failed. readIdentity gives no text of its own, so it is
        // set here.
        bool ok = session.open(connection, &error);
        if (ok && !session.readIdentity(&typeCode, &image)) {
            ok = false;
            error = QStringLiteral("не удалось считать сведения о шлюзе");
        }
        ok = ok && session.readNetwork(snap, true, progress, &error);
        console.finishProgress();
        if (!ok)
            throw Failure {error};
        // The snapshot is put into a profile so that the bus and a file go through the same
        // FromProfile.
        model::ParsedProfile read;
        read.records = snap.records;
        read.groupNames = snap.groupNames;
        network = report::FromProfile(read);
        for (report::Device& d : network.devices) {
            // The snapshot's status and korvis are indexed by bus address, not by the record's
            // position in the list.
            d.status = snap.status[d.record.addr];
            d.korvis = snap.korvis[d.record.addr] == 1;
        }
        // Left at its default for a file, where no device was asked for its status.
        network.statusAsked = true;
        // Emergency gear with its last test results, for the hand-over record.
        std::vector<int> emergency;
        // Device type 1 in DALI is emergency lighting.
        for (const model::ProfileRecord& rec : snap.records)
            if (rec.type == 1)
                emergency.push_back(rec.addr);
        EmergencyReport gear;
        // The session is still open at this point and has to be. Lost values stop the report
        // instead of going into the hand-over record as unknown.
        if (!readEmergency(session.dali(), emergency, &gear, &error))
            throw Failure {error};
        network.emergency = gear.gear;
        network.emergencyAsked = true;
        network.gateway = report::IdentityFromRegisters(typeCode, image, connection.describe());
        network.source = connection.describe();
    } else {
        if (a.positional.size() != 1)
            throw Failure {QStringLiteral("укажите файл профиля (.dnp) или подключение")};
        const QString path = a.positional[0];
        network = report::FromProfile(readProfile(path));
        // The file name alone; the folder on this computer says nothing to the reader of the
        // report.
        network.source = QFileInfo(path).fileName();
    }
    network.title = a.title;
    QString error;
    if (!report::WriteReport(a.output, network, &error))
        throw Failure {error};
    print(out,
        QStringLiteral("Отчёт сохранён: %1 (устройств: %2)\n")
            .arg(a.output)
            .arg(network.devices.size()));
    return kExitOk;
}

// "3=1": the new gear on A3 takes the place of A1.
model::ReplacementAssignment parseMap(const QString& text)
{
    // An A in front of either number is optional and may be lower case, so "3=1" and "a3=A1" both
    // give {3, 1}.
    static const QRegularExpression re(QStringLiteral(R"(^A?(\d{1,2})=A?(\d{1,2})$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text.trimmed());
    const int from = m.hasMatch() ? m.captured(1).toInt() : -1;
    const int to = m.hasMatch() ? m.captured(2).toInt() : -1;
    // Two digits allow up to 99, so the range needs its own test: "64=1" matches the pattern and
    // is refused here. Whether the pair makes sense on this bus is left to CheckPlan.
    if (!m.hasMatch() || from >= model::kAddressCount || to >= model::kAddressCount)
        throw Failure {QStringLiteral("--map %1: нужно НОВЫЙ=СТАРЫЙ, адреса 0..63 (например 3=1)").arg(text)};
    return {from, to};
}

QString addressList(const QList<int>& addrs)
{
    QStringList out;
    for (int a : addrs)
        out << QStringLiteral("A%1").arg(a);
    return out.join(QStringLiteral(", "));
}

// The order is fixed: survey the bus, give addresses to new gear, form the pairs, check them, ask,
// run. Code 1 means there was nothing to replace, either because no device is missing or because
// no new one was found.
int cmdReplace(QStringList args, Console& console, std::FILE* out)
{
    Connection connection = takeConnection(args, true);
    const Args a = parseArgs(args, {"--yes", "-y", "--map"});
    if (a.positional.size() != 1)
        throw Failure {QStringLiteral("укажите один файл профиля")};
    const QString path = a.positional[0];
    const model::ParsedProfile profile = readProfile(path);
    std::vector<model::ReplacementAssignment> maps;
    // Parsed before the connection is opened, so a mistyped pair ends the command without touching
    // the bus.
    for (const QString& m : a.maps)
        maps.push_back(parseMap(m));

    Journal journal;
    JournalScope scope(journal);
    GatewaySession session;
    QString error;
    if (!session.open(connection, &error))
        throw Failure {error};
    dali::Dali& dali = session.dali();
    model::ReplacementHooks hooks;
    hooks.progress = [&](const QString& phase) { console.line(phase); };
    // Captures the session's Dali by reference, which is valid because the session is declared
    // before the hooks and outlives them. -1 stands for no answer.
    hooks.partnerOf = [&dali](int addr) {
        const auto r = dali.DaliAsk(addr, korvis::sns::Partner, dali::Listen::resend(), dali.MainDaliFlags);
        return r.answered() ? r.value : -1;
    };
    model::Replacement rep(dali, dali.MainDaliFlags, profile, hooks);
    if (!rep.Survey(&error))
        throw Failure {error};
    if (const QString m = rep.Mismatch(); !m.isEmpty())
        throw Failure {QStringLiteral("%1: %2").arg(path, m)};
    // Returns before AddressNewGear, so a complete network gets no new addresses.
    if (rep.survey().missing.isEmpty()) {
        print(out, QStringLiteral("Заменять нечего: все устройства профиля отвечают\n"));
        return kExitDiffers;
    }
    // Pairs are written as addresses, so a new device needs one before it can be proposed or named
    // in --map.
    if (!rep.AddressNewGear(&error))
        throw Failure {error};
    const model::ReplacementSurvey& s = rep.survey();
    QString summary = QStringLiteral("Отсутствуют: %1\n").arg(addressList(s.missing));
    if (!s.newGear.isEmpty()) {
        QStringList news;
        for (int n : s.newGear)
            news << QStringLiteral("A%1 (%2)").arg(n).arg(model::Replacement::TypeText(s.busType[n]));
        summary += QStringLiteral("Новые устройства: %1\n").arg(news.join(QStringLiteral(", ")));
    }
    print(out, summary);
    if (s.newGear.isEmpty()) {
        print(out, QStringLiteral("Заменять нечего: новых устройств на шине нет\n"));
        return kExitDiffers;
    }
    // Remembered because maps is filled below in either case, and a device of another type is
    // accepted only when the user named the pair.
    const bool proposed = maps.empty();
    if (proposed) {
        maps = rep.Propose();
        QList<int> leftNew = s.newGear;
        QList<int> leftMissing = s.missing;
        for (const auto& m : maps) {
            leftNew.removeAll(m.from);
            leftMissing.removeAll(m.to);
        }
        // Leftovers on one side alone are no obstacle: with new A3 and missing A1 and A5 a
        // proposal of A3 to A1 goes ahead, and A5 stays missing. Leftovers on both sides mean that
        // a choice is open which the user has to make with --map.
        if (maps.empty() || (!leftNew.isEmpty() && !leftMissing.isEmpty()))
            throw Failure {QStringLiteral("не удалось однозначно сопоставить новые устройства (%1) "
                                          "отсутствующим адресам (%2); укажите --map НОВЫЙ=СТАРЫЙ")
                               .arg(addressList(leftNew), addressList(leftMissing))};
    }
    // Refusals stop the command even with --yes. Other types pass only with both --map and --yes.
    const model::Replacement::Check check = rep.CheckPlan(maps);
    if (!check.refusals.isEmpty())
        throw Failure {check.refusals.join(QStringLiteral("; "))};
    if (!check.otherTypes.isEmpty() && (proposed || !a.yes))
        throw Failure {QStringLiteral("другой тип устройства: %1 (--map с --yes подтверждает замену)")
                           .arg(check.otherTypes.join(QStringLiteral("; ")))};
    QStringList planText;
    // The text is built from check.plan, the same plan that Run gets, so the user agrees to
    // exactly what will be done.
    for (const auto& m : check.plan)
        planText << QStringLiteral("A%1 → A%2").arg(m.from).arg(m.to);
    print(out, QStringLiteral("Замена: %1\n").arg(planText.join(QStringLiteral(", "))));
    if (!a.yes
        && !console.ask(QStringLiteral("Назначить новым устройствам адреса и записать в них настройки "
                                       "из профиля %1?")
                            .arg(path)))
        throw Failure {QStringLiteral("замена не подтверждена, устройства не изменены "
                                      "(--yes заменяет без вопроса)")};
    const model::ReplacementReport report = rep.Run(check.plan);
    // Printed before the result is judged, so after a partial replacement the user still sees
    // which devices were dealt with.
    print(out, report.Lines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
    if (!report.allDone())
        throw Failure {report.stopped.isEmpty()
                ? QStringLiteral("замена выполнена не полностью")
                : QStringLiteral("замена выполнена не полностью: %1").arg(report.stopped)};
    print(out, QStringLiteral("Заменено устройств: %1\n").arg(report.items.size()));
    return kExitOk;
}


// --- emergency lighting ---------------------------------------------------------------------------

QString emergencyText(const EmergencyReport& r, const QString& where)
{
    // No luminaires is a normal answer and not an error; the exit code is then 0.
    if (r.gear.empty())
        return QStringLiteral("Аварийных светильников нет (%1)\n").arg(where);
    QString t = QStringLiteral("Аварийные светильники (%1): %2\n").arg(where).arg(r.gear.size());
    // An empty optional means that the value is not known, and it is shown so instead of as a
    // zero.
    auto orUnknown = [](const std::optional<int>& v, const QString& unit) {
        return v ? QString::number(*v) + unit : QStringLiteral("неизвестно");
    };
    for (const model::EmergencyGear& g : r.gear) {
        t += QStringLiteral("A%1: %2\n").arg(g.address).arg(
            model::EmergencyHealthText(model::AssessEmergency(g)));
        t += QStringLiteral("  режим: %1\n").arg(model::EmergencyModeText(g.mode));
        const QStringList failures = g.failure ? model::EmergencyFailureTexts(*g.failure) : QStringList();
        // Three cases are kept apart: no answer, an answer without failures, and an answer with
        // some.
        t += QStringLiteral("  отказы: %1\n")
                 .arg(!g.failure          ? QStringLiteral("неизвестно")
                         : failures.isEmpty() ? QStringLiteral("нет")
                                              : failures.join(QStringLiteral(", ")));
        t += QStringLiteral("  состояние: %1\n")
                 .arg(g.status ? model::EmergencyStatusTexts(*g.status).join(QStringLiteral(", "))
                               : QStringLiteral("неизвестно"));
        t += QStringLiteral("  батарея: %1, номинальное время %2, последний тест продолжительности %3\n")
                 .arg(model::EmergencyBatteryText(g), model::EmergencyMinutesText(g.ratedDuration),
                      model::EmergencyMinutesText(g.durationResult));
        t += QStringLiteral("  следующий функциональный тест: %1, тест продолжительности: %2\n")
                 .arg(model::EmergencyNextTestText(g.nextFunction, g.functionInterval),
                      model::EmergencyNextTestText(g.nextDuration, g.durationInterval));
        t += QStringLiteral("  аварийный уровень: %1 (%2..%3), лампа в аварийном режиме: %4\n")
                 .arg(orUnknown(g.level, {}), orUnknown(g.minLevel, {}), orUnknown(g.maxLevel, {}),
                      orUnknown(g.lampEmergencyHours, QStringLiteral(" ч")));
    }
    t += QStringLiteral("Исправно: %1, отказ: %2, тест просрочен: %3, нет ответа: %4\n")
             .arg(r.healthy)
             .arg(r.failed)
             .arg(r.overdue)
             .arg(r.unknown);
    return t;
}

nlohmann::json emergencyJson(const EmergencyReport& r, const QString& where)
{
    // An unknown value becomes null, so the key is there for every luminaire and a reader can tell
    // unknown from 0.
    auto value = [](const std::optional<int>& v) {
        return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
    };
    // Indexed by the health value, so the order has to follow the enum.
    static const char* const health[] = {"healthy", "failure", "overdue", "unknown"};
    nlohmann::json gear = nlohmann::json::array();
    for (const model::EmergencyGear& g : r.gear) {
        nlohmann::json texts = nlohmann::json::array();
        // The list is empty both for no failures and for no answer; "failure" is null only in the
        // second case.
        if (g.failure)
            for (const QString& f : model::EmergencyFailureTexts(*g.failure))
                texts.push_back(f.toStdString());
        // The raw values are turned into the units in the key names: a duration of 90 becomes 180
        // minutes, a total lamp time of 10 becomes 40 hours. The battery's 0..254 becomes a
        // percentage, and adding 127, half of 254, rounds it: 254 gives 100 and 127 gives 50.
        // Intervals and next-test times keep their raw count, with the unit in the key.
        gear.push_back({{"address", g.address},
            {"health", health[static_cast<int>(model::AssessEmergency(g))]},
            {"mode", value(g.mode)}, {"modeText", model::EmergencyModeText(g.mode).toStdString()},
            {"failure", value(g.failure)}, {"failures", texts}, {"status", value(g.status)},
            {"features", value(g.features)},
            {"batteryPercent", g.battery ? nlohmann::json((*g.battery * 100 + 127) / 254)
                                         : nlohmann::json(nullptr)},
            {"ratedMinutes", g.ratedDuration ? nlohmann::json(*g.ratedDuration * 2) : nlohmann::json(nullptr)},
            {"lastDurationTestMinutes",
                g.durationResult ? nlohmann::json(*g.durationResult * 2) : nlohmann::json(nullptr)},
            {"lampEmergencyHours", value(g.lampEmergencyHours)},
            {"lampTotalHours", g.lampTotalTime ? nlohmann::json(*g.lampTotalTime * 4) : nlohmann::json(nullptr)},
            {"emergencyLevel", value(g.level)}, {"emergencyMin", value(g.minLevel)},
            {"emergencyMax", value(g.maxLevel)}, {"functionIntervalDays", value(g.functionInterval)},
            {"durationIntervalWeeks", value(g.durationInterval)},
            {"executionTimeoutDays", value(g.executionTimeout)},
            {"nextFunctionTestQuarters", value(g.nextFunction)},
            {"nextDurationTestQuarters", value(g.nextDuration)}});
    }
    return {{"gateway", where.toStdString()}, {"gear", gear}, {"healthy", r.healthy},
        {"failed", r.failed}, {"overdue", r.overdue}, {"unknown", r.unknown}};
}

// Opens the session and finds the emergency gear; false with *error.
bool openEmergency(GatewaySession& session, const Connection& c, std::vector<int>* found,
                   QString* error)
{
    if (!session.open(c, error))
        return false;
    return model::FindEmergencyGear(session.dali(), session.dali().MainDaliFlags, found, error);
}

// Whether the gear is in the test's target (broadcast, its address, or a member of the group).
bool inTarget(dali::Dali& dali, int addr, const Args& a)
{
    // An address that is not among the emergency luminaires found matches nothing, which leaves
    // the target list empty and ends the command before a test is sent.
    if (a.address >= 0)
        return addr == a.address;
    if (a.group < 0)
        return true;
    // Membership comes in two bytes of eight groups. Group 10 is in the second query, and 10 % 8
    // makes it bit 2 of that answer.
    const int cmd = a.group < 8 ? dali::QueryGroups0To7 : dali::QueryGroups8To15;
    const auto groups = dali.DaliAsk(addr, cmd, dali::Listen::resend(), dali.MainDaliFlags).answer();
    // Unknown membership stops the command before the test is sent; treating it as "not a member"
    // would leave this luminaire out of the count and of the wait.
    if (!groups)
        throw Failure {QStringLiteral("A%1: не удалось считать группы").arg(addr)};
    return (*groups >> (a.group % 8)) & 1;
}

// The targets are worked out first, one by one, although the test is started with a single
// command. They give the number in the question and the luminaires to follow with --wait.
int emergencyStart(const Args& a, const Connection& connection, Console& console, std::FILE* out)
{
    Journal journal;
    JournalScope scope(journal);
    GatewaySession session;
    std::vector<int> found;
    QString error;
    if (!openEmergency(session, connection, &found, &error))
        throw Failure {error};
    dali::Dali& dali = session.dali();
    std::vector<int> targets;
    for (int addr : found)
        if (inTarget(dali, addr, a))
            targets.push_back(addr);
    const QString where = a.address >= 0 ? QStringLiteral("A%1").arg(a.address)
        : a.group >= 0                   ? QStringLiteral("группа %1").arg(a.group)
                                         : QStringLiteral("все");
    if (targets.empty())
        throw Failure {QStringLiteral("нет аварийных светильников (%1)").arg(where)};
    const bool function = a.start == QLatin1String("function");
    const QString test = function ? QStringLiteral("функциональный тест")
                                  : QStringLiteral("тест продолжительности");
    if (!a.yes
        && !console.ask(QStringLiteral("Запустить %1 аварийных светильников (%2: %3)?")
                            .arg(test, where)
                            .arg(targets.size())))
        throw Failure {QStringLiteral("тест не запущен (--yes запускает без вопроса)")};
    // One number covers the three kinds of target: 0..63 is an address, 64 and up a group, so
    // group 3 is 67, and -1 means all.
    const int target = a.address >= 0 ? a.address : a.group >= 0 ? 64 + a.group : -1;
    const dali::DaliResult sent = model::SendEmergencyCommand(dali, target,
        function ? dali::dt1::StartFunctionTest : dali::dt1::StartDurationTest, dali.MainDaliFlags);
    if (!sent.sent())
        throw Failure {QStringLiteral("команда не отправлена: %1").arg(dali::DaliFailureText(sent))};
    print(out, QStringLiteral("Запущен %1: %2 (%3)\n").arg(test, where).arg(targets.size()));
    // Without --wait, 0 says that the command was sent and nothing about how the test ends.
    if (!a.wait)
        return kExitOk;

    // Followed until no targeted gear runs or waits for the test any more.
    const int runningBit = function ? 0x10 : 0x20;
    // The same values as runningBit, but for another answer: runningBit is tested in the mode and
    // this one in the status.
    const int pendingBit = function ? 0x10 : 0x20;
    // There is no time limit, as a duration test can take hours; a query that fails also ends the
    // loop.
    for (;;) {
        int busy = 0;
        for (int addr : targets) {
            dali::DaliResult failed;
            const auto mode = model::AskEmergency(dali, addr, dali::dt1::QueryEmergencyMode,
                                                  dali.MainDaliFlags, -1, &failed);
            // The status is asked only when the mode was answered, so failed describes the query
            // that went wrong first.
            const auto status = mode ? model::AskEmergency(dali, addr, dali::dt1::QueryEmergencyStatus,
                                                           dali.MainDaliFlags, -1, &failed)
                                     : std::nullopt;
            // Silence must not pass for "finished", so it ends the wait with an error.
            if (!mode || !status)
                throw Failure {QStringLiteral("A%1: %2 - результат теста неизвестен")
                                   .arg(addr)
                                   .arg(dali::DaliFailureText(failed))};
            // A waiting test counts as busy too, since a luminaire may put the test off and would
            // otherwise seem done before it began.
            if ((*mode & runningBit) || (*status & pendingBit))
                ++busy;
        }
        console.progress(QString(), 0, QStringLiteral("%1: идёт на %2 из %3").arg(test).arg(busy).arg(targets.size()));
        if (busy == 0)
            break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    console.finishProgress();
    // The values are read anew after the test, so the report and the exit code show its result.
    EmergencyReport r;
    if (!readEmergency(dali, targets, &r, &error))
        throw Failure {error};
    print(out, emergencyText(r, connection.describe()));
    return r.exitCode();
}

// Has three forms: starting a test on one connection, reading one connection to the output, and
// reading a list with one JSON file for each gateway.
int cmdEmergency(QStringList args, Console& console, std::FILE* out)
{
    const bool many = args.contains(QStringLiteral("--gateways"));
    Connection connection = takeConnection(args, !many);
    const Args a = parseArgs(args, {"-o", "--output", "--gateways", "--json", "--start",
                                    "--address", "--group", "--yes", "-y", "--wait"});
    if (!a.positional.isEmpty())
        throw Failure {QStringLiteral("лишний аргумент: %1").arg(a.positional.first())};
    if (a.address >= 0 && a.group >= 0)
        throw Failure {QStringLiteral("--address или --group, не оба")};
    // The defaults of -1, -1 and false mean "not given", so this catches a target without a test
    // to start.
    if (a.start.isEmpty() && (a.address >= 0 || a.group >= 0 || a.wait))
        throw Failure {QStringLiteral("--address, --group и --wait - только с --start")};
    if (!a.start.isEmpty()) {
        if (many)
            throw Failure {QStringLiteral("--start - для одного подключения")};
        return emergencyStart(a, connection, console, out);
    }
    if (!many) {
        Journal journal;
        JournalScope scope(journal);
        GatewaySession session;
        std::vector<int> found;
        QString error;
        EmergencyReport r;
        if (!openEmergency(session, connection, &found, &error)
            || !readEmergency(session.dali(), found, &r, &error))
            throw Failure {error};
        if (a.json) {
            print(out, QString::fromStdString(emergencyJson(r, connection.describe()).dump(2)) + '\n');
        } else {
            print(out, emergencyText(r, connection.describe()));
        }
        return r.exitCode();
    }

    if (a.output.isEmpty())
        throw Failure {QStringLiteral("не указана папка для отчётов (-o)")};
    // The jobs keep a null wait, so each gateway is tried once, unlike in save.
    std::vector<SaveJob> jobs = readGatewayList(a.gateways, a.output);
    if (!QDir().mkpath(a.output))
        throw Failure {QStringLiteral("не удалось создать папку %1").arg(a.output)};
    requireWritableFolder(a.output);
    // Keyed by the job's address in the vector, which does not change because jobs is not resized
    // from here on.
    std::map<const SaveJob*, EmergencyReport> reports;
    std::mutex reportsLock;
    // Replaces the .dnp path that the list reader has set.
    for (SaveJob& job : jobs)
        job.path = QDir(a.output).filePath(job.name + QStringLiteral(".json"));
    runInParallel(jobs, [&](SaveJob& job) {
        Journal journal;
        journal.tag = job.name;
        JournalScope scope(journal);
        GatewaySession session;
        std::vector<int> found;
        EmergencyReport r;
        if (!openEmergency(session, job.connection, &found, &job.error)
            || !readEmergency(session.dali(), found, &r, &job.error))
            return;
        const QByteArray bytes
            = QByteArray::fromStdString(emergencyJson(r, job.connection.describe()).dump(2)) + '\n';
        QString why;
        if (!model::profile::WriteWhole(job.path, bytes, &why)) {
            job.error = QStringLiteral("не удалось записать файл %1: %2").arg(job.path, why);
            return;
        }
        job.ok = true;
        job.devices = static_cast<int>(r.gear.size());
        // Taken after the bus read and the file write, so the threads hold each other up only for
        // this one insertion. It guards the map; each job belongs to its own thread.
        std::lock_guard lock(reportsLock);
        reports[&job] = std::move(r);
    });
    int exit = kExitOk;
    QString summary;
    for (const SaveJob& job : jobs) {
        if (!job.ok) {
            summary += QStringLiteral("%1: ОШИБКА: %2\n").arg(job.name, job.error);
            // The highest of the three codes, so the std::max below cannot lower it again for a
            // later gateway.
            exit = kExitFailure;
            continue;
        }
        // Every job with ok set has an entry, so this lookup does not create an empty one.
        const EmergencyReport& r = reports[&job];
        summary += QStringLiteral("%1: аварийных светильников: %2, исправно: %3, отказ: %4, "
                                  "тест просрочен: %5, нет ответа: %6 -> %7\n")
                       .arg(job.name)
                       .arg(r.gear.size())
                       .arg(r.healthy)
                       .arg(r.failed)
                       .arg(r.overdue)
                       .arg(r.unknown)
                       .arg(job.path);
        // The codes grow with severity, 0, 1 and 2, so the maximum is the worst result of all
        // gateways.
        exit = std::max(exit, r.exitCode());
    }
    print(out, summary);
    return exit;
}

int runCommand(const QStringList& argsIn, Console& console, std::FILE* out)
{
    QStringList args = argsIn;
    // A call without arguments is a mistake, so the help goes to the console and not among the
    // results, and the code is the failure one.
    if (args.isEmpty()) {
        console.line(QString::fromUtf8(kHelp));
        return kExitFailure;
    }
    // Found at any position, so "save --help" prints the help and does not start a save.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        print(out, QString::fromUtf8(kHelp));
        return kExitOk;
    }
    if (args.contains(QStringLiteral("--version"))) {
        print(out, QStringLiteral("kestrane-cli %1\n").arg(QStringLiteral(KES_VERSION)));
        return kExitOk;
    }
    // Whatever follows the command word is left for the handler, which checks it against its own
    // flags.
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("save"))
            return cmdSave(args, console, out);
        if (command == QLatin1String("load"))
            return cmdLoad(args, console, out);
        if (command == QLatin1String("diff"))
            return cmdDiff(args, console, out);
        if (command == QLatin1String("report"))
            return cmdReport(args, console, out);
        if (command == QLatin1String("replace"))
            return cmdReplace(args, console, out);
        // The monitor gets the raw arguments and does its own parsing.
        if (command == QLatin1String("monitor"))
            return RunMonitor(args, console, out);
        if (command == QLatin1String("emergency"))
            return cmdEmergency(args, console, out);
        // Thrown inside the try block, so an unknown command is reported in the same way as any
        // other error.
        throw Failure {
            QStringLiteral("неизвестная команда: %1 (kestrane-cli --help)").arg(command)};
    } catch (const Failure& f) {
        // A Failure may come in the middle of a progress display, which has to be ended before the
        // error line is written.
        console.finishProgress();
        console.line(QStringLiteral("Ошибка: ") + f.text);
        return kExitFailure;
    }
}

}  // namespace

int RunCli(const QStringList& argsIn, Console& console, std::FILE* out)
{
    // The failure state outlives a call, so without this a second run in the same process would
    // inherit the first one's error.
    ResetOutputFailure();
    const int exit = runCommand(argsIn, console, out);
    // Results that never reached standard output are a failure, whatever the command made of it.
    if (const QString why = OutputFailure(out); !why.isEmpty()) {
        // Overrides the code of a command that succeeded or found differences, so that a caller
        // does not rely on results that were cut off.
        console.line(QStringLiteral("Ошибка: ") + why);
        return kExitFailure;
    }
    return exit;
}

}  // namespace dalicfg::cli
