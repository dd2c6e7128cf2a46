#pragma once
// The building blocks of a shortcut-sheet row: the keys of a shortcut drawn as key
// caps, and a command label that elides instead of widening the window. Both
// paint from palette roles at paint time (no style sheet).
#include <QStringList>
#include <QWidget>

#include <vector>

namespace kelvara::ui {

inline constexpr int CAP_H_PAD = 6;
inline constexpr int CAP_V_PAD = 2;
inline constexpr int CAP_GAP = 4;
inline constexpr int CAP_RADIUS = 3;
inline constexpr int STROKE_GAP = 10;

// The keys of a shortcut text, stroke by stroke: strokes split at ",",
// keys at "+"; a stroke ending in "++" ends with the key "+", a stroke of
// nothing but "+" is the key "+".
std::vector<QStringList> split_keys(const QString& sequence);

// Whether a shortcut answers a typed query by whole keys ("ctrl s" finds
// Ctrl+S, not Ctrl+Shift+S), or, for a query without "+", by a key that
// starts with it ("f1" finds F1 and F11).
bool keys_match(const QString& sequence, const QString& query);

class KeyCaps : public QWidget {
    Q_OBJECT
public:
    explicit KeyCaps(const QString& sequence, QWidget* parent = nullptr);
    const std::vector<QStringList>& strokes() const { return strokes_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize cap_size(const QString& key) const;

    std::vector<QStringList> strokes_;
};

class CommandLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int MIN_WIDTH = 60;

    explicit CommandLabel(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace kelvara::ui
