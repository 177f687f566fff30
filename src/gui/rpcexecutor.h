// Runs the RPC console's commands against a command table, inside the
// process: no HTTP, no authentication. Lives on a thread of its own, reached
// only through queued calls, so commands run one at a time in the order
// entered and their replies come back in the same order.
#pragma once

#include <QObject>
#include <QString>

class CRPCCommandTable;

class RPCExecutor : public QObject {
    Q_OBJECT

public:
    // The table is borrowed and must outlive the executor.
    explicit RPCExecutor(const CRPCCommandTable& table);

public Q_SLOTS:
    // Splits the line, converts the parameters and runs the command; answers
    // through reply with RPCConsole::CategoryReply or CategoryError. An empty
    // line gets no reply.
    void request(const QString& command);

Q_SIGNALS:
    void reply(int category, const QString& command);

private:
    const CRPCCommandTable& table;
};
