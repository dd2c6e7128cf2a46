#pragma once
// Texts a widget draws at every repaint, laid out once. Formatting a number,
// measuring it and laying it out allocates; a prepared text costs nothing
// more to draw again, so a repaint in steady state allocates nothing for it.
#include <QFont>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <string>
#include <unordered_map>

class QPainter;

namespace kelvara::ui {

struct PreparedText {
    QStaticText text;
    // The advance width (QFontMetricsF::horizontalAdvance), the height of
    // the line with the leading above it as QPainter::drawText aligns it,
    // and where the line starts below that leading.
    double width = 0.0;
    double height = 0.0;
    double line_top = 0.0;
    bool empty() const { return text.text().isEmpty(); }
};

// Lays `text` out in `font`.
PreparedText prepare_text(const QString& text, const QFont& font);

// Draws a prepared text aligned inside `rect` (Qt::Alignment flags) at the
// place QPainter::drawText(rect, flags, text) puts one line of it. The
// painter's font must be the one the text was prepared in.
void draw_prepared(QPainter& painter, const QRectF& rect, int flags, const PreparedText& text);

// Prepared texts under a key (a value's bit pattern, a label...). A cache
// that grows past its bound starts again, so texts of values that never
// repeat cost what formatting them costs, and no more memory.
template <class Key>
class PreparedTextCache {
public:
    static constexpr std::size_t BOUND = 1024;

    // The text under `key`, made by `make()` (a QString) on a miss.
    template <class Make>
    const PreparedText& get(const Key& key, const QFont& font, Make&& make) {
        if (const auto found = map_.find(key); found != map_.end()) return found->second;
        if (map_.size() >= BOUND) map_.clear();
        return map_.emplace(key, prepare_text(make(), font)).first->second;
    }
    void clear() { map_.clear(); }
    std::size_t size() const { return map_.size(); }

private:
    std::unordered_map<Key, PreparedText> map_;
};

using ValueTextCache = PreparedTextCache<std::uint64_t>;
using LabelTextCache = PreparedTextCache<std::string>;

// The key of a value's text: its bit pattern, one key for both zeros.
std::uint64_t value_key(double value);

}  // namespace kelvara::ui
