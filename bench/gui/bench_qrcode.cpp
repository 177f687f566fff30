// The QR code dialog's rendering of a 255-character URI, the longest it
// writes and what one keystroke in its label costs, against libqrencode's
// encoding of the same text alone, interleaved in one run.
//
// Counters: ours_ms and qrencode_ms (median milliseconds per call) and
// slowdown (ours over the encoder alone; the target is at most 3, and ours
// under 5 ms).

#include "gui/qrcodedialog.h"

#include "compare.h"
#include "gui/fixtureaddress.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <chrono>
#include <vector>

namespace {

void BM_RenderCodeVersusQrencode(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const QString strAddress = FixtureAddress();
    const int nLabel = 255 - QStringLiteral("quorvelle:?label=").size() - strAddress.size();
    QRCodeDialog dialog(strAddress, QString(nLabel, QLatin1Char('a')), false);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.show();
    QApplication::processEvents();
    const QByteArray uri =
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("outUri"))->toPlainText().toUtf8();
    if (uri.size() != 255) {
        state.SkipWithError("the URI is not 255 characters long");
        return;
    }

    std::vector<double> vOurs, vQrencode;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        dialog.renderCode();
        const auto t1 = Clock::now();
        QRcode* code = QRcode_encodeString(uri.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
        const auto t2 = Clock::now();
        if (!code) {
            state.SkipWithError("libqrencode failed");
            return;
        }
        QRcode_free(code);
        vOurs.push_back(std::chrono::duration<double>(t1 - t0).count());
        vQrencode.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    const double dOurs = Median(vOurs);
    const double dQrencode = Median(vQrencode);
    state.counters["ours_ms"] = dOurs * 1e3;
    state.counters["qrencode_ms"] = dQrencode * 1e3;
    state.counters["slowdown"] = dOurs / dQrencode;
}
BENCHMARK(BM_RenderCodeVersusQrencode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

// Offscreen, like the GUI tests: the dialog needs an application but no display.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
