/*
 * Parses how a gateway is reached and runs one session with it: connect, search the bus, read or
 * write the devices, close. TakeConnection turns arguments into a Connection, and open brings up
 * the TCP or serial link and sets LinkState once the device has answered. The bus work depends on
 * that state, so open must succeed before readNetwork or readIdentity. The link, DALI layer and
 * network tables live in the session and are reused from call to call. Progress is passed on as a
 * percentage that the hooks add up.
 */
#include "cli/Gateway.h"

#include "cli/Console.h"
#include "dali/DaliCommands.h"
#include "link/Registers.h"
#include "link/SerialPort.h"
#include "model/DeviceSearch.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace dalicfg::cli {

namespace {

// A whole decimal number in lo..hi.
std::optional<int> number(const QString& s, int lo, int hi)
{
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    // toInt accepts a leading plus, so it is refused here by hand. With bounds 1..65535, "502"
    // passes, while "+502", "0" and "70000" give nothing.
    if (!ok || v < lo || v > hi || s.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return v;
}

}  // namespace

QString Connection::describe() const
{
    switch (kind) {
    case Kind::Tcp:
        return QStringLiteral("tcp %1:%2").arg(host).arg(port);
    case Kind::Rtu:
        return QStringLiteral("rtu %1").arg(device);
    case Kind::Usb:
        return QStringLiteral("usb %1").arg(device);
    }
    return {};
}

// Options are picked out at any position, and other arguments are kept in their order. args is
// replaced after the whole list is scanned, so a bad value leaves it as it was, while a bad
// combination is found with the options already removed. *error is cleared first because it alone
// tells the two empty results apart.
std::optional<Connection> TakeConnection(QStringList& args, QString* error)
{
    error->clear();
    Connection c;
    // kinds counts occurrences, so --tcp given twice is refused just like --tcp with --rtu. The
    // two flags are judged after the loop, because --unit may come before --tcp.
    int kinds = 0;
    bool serialOptions = false;
    bool tcpOptions = false;
    QStringList rest;
    auto fail = [&](const QString& text) {
        *error = text;
        return std::nullopt;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        static const QStringList kTakesValue
            = {"--tcp", "--unit", "--rtu", "--baud", "--parity", "--stop", "--slave", "--usb"};
        if (!kTakesValue.contains(a)) {
            rest << a;
            continue;
        }
        if (i + 1 >= args.size())
            return fail(QStringLiteral("после %1 нужно значение").arg(a));
        const QString v = args[++i];
        if (a == QLatin1String("--tcp")) {
            ++kinds;
            c.kind = Connection::Kind::Tcp;
            c.host = v;
            // "gate:1502" gives the host gate and port 1502; without a colon the whole value is
            // the host and the default port stays.
            const int colon = v.lastIndexOf(QLatin1Char(':'));
            if (colon >= 0) {
                c.host = v.left(colon);
                const auto port = number(v.mid(colon + 1), 1, 65535);
                if (!port)
                    return fail(QStringLiteral("неверный порт TCP: %1").arg(v.mid(colon + 1)));
                c.port = *port;
            }
            if (c.host.isEmpty())
                return fail(QStringLiteral("не указан адрес шлюза"));
        } else if (a == QLatin1String("--unit")) {
            tcpOptions = true;
            const auto n = number(v, 0, 255);
            if (!n)
                return fail(QStringLiteral("неверный номер устройства (unit id): %1").arg(v));
            c.unit = *n;
        } else if (a == QLatin1String("--rtu") || a == QLatin1String("--usb")) {
            ++kinds;
            c.kind = a == QLatin1String("--rtu") ? Connection::Kind::Rtu : Connection::Kind::Usb;
            c.device = v;
        } else if (a == QLatin1String("--baud")) {
            serialOptions = true;
            int index = -1;
            // The table is walked until baudFromIndex gives a value that is not positive.
            // Comparing as text demands the plain spelling, so a rate written with a leading zero
            // does not match.
            for (int k = 0; link::baudFromIndex(k) > 0; ++k)
                if (QString::number(link::baudFromIndex(k)) == v)
                    index = k;
            if (index < 0)
                return fail(QStringLiteral("неверная скорость: %1").arg(v));
            c.line.baud = link::baudFromIndex(index);
        } else if (a == QLatin1String("--parity")) {
            serialOptions = true;
            if (v == QLatin1String("none"))
                c.line.parity = platform::Parity::None;
            else if (v == QLatin1String("even"))
                c.line.parity = platform::Parity::Even;
            else if (v == QLatin1String("odd"))
                c.line.parity = platform::Parity::Odd;
            else
                return fail(QStringLiteral("неверная чётность: %1 (none, even или odd)").arg(v));
        } else if (a == QLatin1String("--stop")) {
            serialOptions = true;
            const auto n = number(v, 1, 2);
            if (!n)
                return fail(QStringLiteral("неверное число стоповых битов: %1 (1 или 2)").arg(v));
            c.line.stopBits = *n;
        } else if (a == QLatin1String("--slave")) {
            serialOptions = true;
            const auto n = number(v, 1, 247);
            if (!n)
                return fail(QStringLiteral("неверный адрес RTU (slave id): %1").arg(v));
            c.slave = *n;
        }
    }
    args = rest;
    if (kinds == 0) {
        if (tcpOptions || serialOptions)
            return fail(QStringLiteral("не указано подключение: --tcp, --rtu или --usb"));
        return std::nullopt;
    }
    if (kinds > 1)
        return fail(QStringLiteral("укажите одно подключение: --tcp, --rtu или --usb"));
    if (tcpOptions && c.kind != Connection::Kind::Tcp)
        return fail(QStringLiteral("--unit относится только к --tcp"));
    if (serialOptions && c.kind != Connection::Kind::Rtu)
        return fail(QStringLiteral("--baud, --parity, --stop и --slave относятся только к --rtu"));
    return c;
}

GatewaySession::GatewaySession() = default;

GatewaySession::~GatewaySession()
{
    close();
}

// Goes by LinkState, not by the socket or port, and reads it afresh. That is how readNetwork can
// notice, after a long run on the bus, that the link has dropped.
bool GatewaySession::connected() const
{
    const int s = link_.LinkState;
    return s == link::kTcp || s == link::kRtu || s == link::kUsb;
}

bool GatewaySession::open(const Connection& c, QString* error)
{
    // Drops a former link and leaves LinkState at kNotConnected. The failure paths below rely on
    // that and close just what they opened themselves.
    close();
    switch (c.kind) {
    case Connection::Kind::Tcp: {
        if (link_.tcp().connectTo(c.host, static_cast<std::uint16_t>(c.port), 3000)
            != platform::TcpError::None) {
            link_.tcp().disconnect();
            *error = QStringLiteral("не удалось подключиться к %1:%2").arg(c.host).arg(c.port);
            return false;
        }
        // The unit id is stored before the probe and LinkState set after it, so a socket that
        // opens onto a silent unit does not count as connected.
        link_.tcpSlaveId = c.unit;
        if (!link_.ProbeDeviceType(c.unit, false)) {
            link_.tcp().disconnect();
            *error = QStringLiteral("шлюз %1:%2 не отвечает; проверьте unit id (%3)")
                         .arg(c.host)
                         .arg(c.port)
                         .arg(c.unit);
            return false;
        }
        link_.LinkState = link::kTcp;
        return true;
    }
    case Connection::Kind::Rtu:
    case Connection::Kind::Usb: {
        const bool usb = c.kind == Connection::Kind::Usb;
        platform::LineSettings line = c.line;
        // USB ignores c.line, and further down c.slave too, in favour of fixed values.
        if (usb)
            line = platform::LineSettings {115200, platform::Parity::None, 1};
        if (!link::OpenSerialPort(link_, c.device, line, usb)) {
            *error = QStringLiteral("не удалось открыть порт %1").arg(c.device);
            return false;
        }
        link_.serialSlaveId = usb ? 1 : c.slave;
        const bool answered = link_.ProbeDeviceType(link_.serialSlaveId, true);
        // USB demands exactly DaliOkta, RTU accepts what isGateway accepts. The type counts only
        // together with an answer, so a silent device is reported as silent, not as the wrong
        // type.
        const bool rightType = usb ? link_.DeviceTypeCode == link::devtype::DaliOkta
                                   : link::isGateway(link_.DeviceTypeCode);
        if (answered && rightType) {
            link_.LinkState = usb ? link::kUsb : link::kRtu;
            return true;
        }
        link::CloseSerialPort(link_, 150);
        if (!answered)
            *error = usb ? QStringLiteral("программатор на %1 не отвечает").arg(c.device)
                         : QStringLiteral("шлюз на %1 не отвечает; проверьте адрес RTU и скорость")
                               .arg(c.device);
        else
            *error = QStringLiteral("на %1 неправильный тип устройства").arg(c.device);
        return false;
    }
    }
    return false;
}

void GatewaySession::close()
{
    // Both transports are checked, since the session keeps no note of which one open used. A
    // repeated call finds them shut and just sets the state again, so open and the destructor can
    // call this at any time.
    if (link_.serial().isOpen())
        link::CloseSerialPort(link_, 150);
    if (link_.tcp().connected())
        link_.tcp().disconnect();
    link_.LinkState = link::kNotConnected;
}

// Works in three stages: search, parameter read and, if asked, status queries. After the first two
// a lost link is tested before other causes, and the addresses that failed are appended as detail.
// A failed status query can leave out already filled, so callers must go by the return value.
bool GatewaySession::readNetwork(
    BusSnapshot& out, bool withStatus, const Progress& progress, QString* error)
{
    // Kestrane names the devices of a fresh connection by their types.
    net_.ClearNetwork();
    net_.NamesFromTypes = true;
    model::DeviceSearch search(net_, dali_);
    model::DeviceSearch::Hooks hooks;
    // The search takes the first 40 percent: with half of kAddressCount done, 20 is shown.
    hooks.showProgress = [&](int done) {
        if (progress)
            progress(done * 40 / model::kAddressCount, QStringLiteral("поиск устройств"));
    };
    search.setHooks(hooks);
    if (!search.Start()) {
        *error = QStringLiteral("нет связи со шлюзом");
        return false;
    }
    search.RunToEnd([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    // An address the search could not settle may hold a device: a profile, diff or report
    // without it would drop that device on the strength of a lost exchange.
    const QString unasked = model::AddressFailuresText(search.notKnown());
    if (!connected()) {
        *error = QStringLiteral("связь со шлюзом потеряна во время поиска");
        if (!unasked.isEmpty())
            *error += QStringLiteral("; не удалось опросить ") + unasked;
        return false;
    }
    if (dali_.MainDaliFlags.busFault) {
        *error = QStringLiteral("авария шины DALI: поиск невозможен");
        if (!unasked.isEmpty())
            *error += QStringLiteral("; не удалось опросить ") + unasked;
        return false;
    }
    if (!search.complete()) {
        // One failure with an outcome other than Garbled is enough to put link errors at the head
        // of the message; if all were garbled, it just lists the addresses.
        const bool linkTrouble = std::any_of(search.notKnown().begin(), search.notKnown().end(),
            [](const model::AddressFailure& f) { return f.outcome != dali::DaliOutcome::Garbled; });
        *error = (linkTrouble ? QStringLiteral("ошибки связи во время поиска; ") : QString())
            + QStringLiteral("список устройств неполон, не удалось опросить ") + unasked;
        return false;
    }

    std::array<int, model::kAddressCount> types {};
    std::array<QString, model::kAddressCount> names {};
    int n = 0;
    // Copies the search's tables into the arrays that ReadProfileFromBus takes. A type of -1 marks
    // a free address, and n counts the others for the closing message.
    for (int a = 0; a < model::kAddressCount; ++a) {
        types[a] = net_.net_devices.dev_type[a];
        names[a] = net_.net_devices.name[a];
        n += types[a] != -1;
    }
    int percent = 40;
    model::ProfileBusHooks busHooks;
    busHooks.addProgress = [&](int step) {
        // Reading goes on from 40 with scaled steps: a step of 20 adds 20 * 55 / 100 = 11 and
        // shows 51.
        percent = std::min(100, percent + step * 55 / 100);
        if (progress)
            progress(percent, QStringLiteral("чтение параметров"));
    };
    dali::DaliBusState& flags = dali_.KorvisDaliFlags;
    const model::ProfileReadResult read
        = model::ReadProfileFromBus(dali_, flags, types, names, busHooks);
    if (!connected()) {
        *error = QStringLiteral("связь со шлюзом потеряна во время чтения");
        if (!read.failures.empty())
            *error += QStringLiteral("; не считано: ") + model::AddressFailuresText(read.failures);
        return false;
    }
    if (read.errors > 0) {
        *error = QStringLiteral("не все настройки удалось считать (ошибок: %1): %2")
                     .arg(read.errors)
                     .arg(model::AddressFailuresText(read.failures));
        return false;
    }
    // out is left alone until the search and the read have both succeeded. Status starts at -1,
    // which the devices skipped below keep.
    out.records.clear();
    out.status.fill(-1);
    // Dropping negative addresses also keeps them from being used as an index into status below.
    for (const model::ProfileRecord& r : read.records)
        if (r.addr >= 0)
            out.records.push_back(r);
    out.groupNames = net_.group_list.group_name;
    out.korvis = net_.korvis_flag;
    if (withStatus) {
        for (const model::ProfileRecord& r : out.records) {
            // The multi-sensor's channels answer the status query in their own terms.
            if (model::IsKorvisType(r.type))
                continue;
            const dali::DaliResult s = dali_.DaliQueryWithResendResult(r.addr, dali::QueryStatus, flags);
            if (s.outcome == dali::DaliOutcome::NoAnswer) {
                *error
                    = QStringLiteral("устройство A%1 не ответило на запрос состояния").arg(r.addr);
                return false;
            }
            if (!s.answered()) {
                *error = QStringLiteral("состояние устройства A%1 не считано: %2")
                             .arg(r.addr)
                             .arg(dali::DaliFailureText(s));
                return false;
            }
            out.status[r.addr] = s.value;
        }
    }
    if (progress)
        progress(100,
            n > 0 ? QStringLiteral("считано устройств: %1").arg(n)
                  : QStringLiteral("устройств не найдено"));
    return true;
}

bool GatewaySession::readIdentity(int* typeCode, link::RegisterImageArray* image)
{
    // The connection is tested first, so no read is tried without one. On failure *typeCode and
    // *image keep their old contents.
    if (!connected() || !link_.ReadRegisterImage())
        return false;
    *typeCode = link_.DeviceTypeCode;
    *image = link_.RegisterImage;
    return true;
}

model::ProfileWriteResult GatewaySession::writeProfile(
    const model::ParsedProfile& profile, const Progress& progress)
{
    int percent = 0;
    model::ProfileBusHooks hooks;
    hooks.addProgress = [&](int step) {
        // Steps are added unscaled, since writing has the whole 0..100 range to itself; in
        // readNetwork the search has already used the first 40.
        percent = std::min(100, percent + step);
        if (progress)
            progress(percent, QStringLiteral("запись параметров"));
    };
    // An unreachable device is left alone; the report names it.
    hooks.writeUnreachable = [](int) { return false; };
    return model::WriteProfileToBus(dali_, dali_.KorvisDaliFlags, profile, hooks);
}

}  // namespace dalicfg::cli
