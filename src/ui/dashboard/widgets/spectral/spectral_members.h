#pragma once
// The members of a spectral instrument (the FFT, the spectrogram): each
// variable's id, the label the window gave it and its look, in display order.
#include "shared/records/dashboard_records.h"
#include "ui/dashboard/widgets/member_list.h"

#include <QAnyStringView>
#include <QString>

#include <optional>
#include <string>

namespace kelvara::ui {

struct SpectralMember {
    std::string id;
    QString label;
    ViewStyle style;
};

using SpectralMembers = MemberList<SpectralMember>;

// The member's label; the id itself when it has none or is no member.
inline QString member_label_of(const SpectralMembers& members, const QString& id) {
    const SpectralMember* m = members.find(id);
    return m && !m->label.isEmpty() ? m->label : id;
}

inline std::optional<ViewStyle> member_style_of(const SpectralMembers& members, QAnyStringView id) {
    const SpectralMember* m = members.find(id);
    if (!m) return std::nullopt;
    return m->style;
}

}  // namespace kelvara::ui
