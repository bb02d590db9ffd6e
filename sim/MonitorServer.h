#pragma once
// The bus-monitor stream: every monitor line goes to every connected TCP client and, for the
// programmer started for the monitor program, to its serial line.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>

namespace dalicfg::sim {

class MonitorServer : public QObject {
    Q_OBJECT
public:
    explicit MonitorServer(QObject* parent = nullptr);
    bool start(const QHostAddress& host, quint16 port, QString* error);
    void stop();
    bool openSerial(const QString& device, QString* error);  // 115200 8N1
    void closeSerial();
    quint16 port() const { return server_.serverPort(); }
    int clientCount() const;
    // Ends every client's connection, with RST (reset) or an orderly close; the port stays open
    // for new clients. Returns how many were connected.
    int cut(bool reset);

public slots:
    void send(const QByteArray& line);

private:
    void accept();
    QTcpServer server_;
    QList<QPointer<QTcpSocket>> clients_;
    QSerialPort serial_;
};

}  // namespace dalicfg::sim
