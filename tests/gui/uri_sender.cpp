// Test program: a second start of the GUI reduced to handing its "quorvelle:"
// arguments to the running instance. Exits 0 when they went over, 1 otherwise.
#include "core/util/options.h"
#include "gui/models/paymentserver.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    ParseCommandLine(argc, argv);
    QCoreApplication app(argc, argv);
    return PaymentServer::sendToRunningInstance() ? 0 : 1;
}
