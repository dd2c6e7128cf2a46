#include "ui/dashboard/view.h"

namespace kelvara::ui {

QString kind_noun(const QString& kind) {
    static const std::pair<const char*, const char*> nouns[] = {
        {"plot", "Plot"},   {"xy", "XY Plot"}, {"fft", "FFT"},          {"spectrogram", "Spectrogram"},
        {"histogram", "Histogram"}, {"table", "Table"}, {"digital", "Digital Plot"},
    };
    for (const auto& [k, noun] : nouns) {
        if (kind == QLatin1String(k)) return QString::fromLatin1(noun);
    }
    return QStringLiteral("Plot");
}

}  // namespace kelvara::ui
