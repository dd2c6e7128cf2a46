#pragma once
// An instrument's members in display order, found by id. Every kind keeps its
// members in one of these: members live at stable addresses (a curve or a row
// may hold a pointer to its member), lookups compare ids without building a
// string, and reordering follows the window's order rule.
#include <QAnyStringView>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::ui {

namespace member_list_detail {

inline QAnyStringView id_view(const QString& id) { return id; }
inline QAnyStringView id_view(const std::string& id) { return QUtf8StringView(id.data(), qsizetype(id.size())); }
inline QString id_text(const QString& id) { return id; }
inline QString id_text(const std::string& id) { return QString::fromStdString(id); }

// Walks the owning pointers and hands out the members themselves.
template <typename Base, typename Member>
class Iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = std::remove_const_t<Member>;
    using difference_type = std::ptrdiff_t;
    using pointer = Member*;
    using reference = Member&;

    Iterator() = default;
    explicit Iterator(Base it) : it_(it) {}
    reference operator*() const { return **it_; }
    pointer operator->() const { return it_->get(); }
    Iterator& operator++() { ++it_; return *this; }
    Iterator operator++(int) { Iterator old = *this; ++it_; return old; }
    Iterator& operator--() { --it_; return *this; }
    Iterator operator--(int) { Iterator old = *this; --it_; return old; }
    bool operator==(const Iterator& other) const { return it_ == other.it_; }
    bool operator!=(const Iterator& other) const { return it_ != other.it_; }
    Base base() const { return it_; }

private:
    Base it_{};
};

}  // namespace member_list_detail

// What the instrument base reads of a kind's members: their ids in order,
// and the window's reorder.
class MemberIndex {
public:
    virtual ~MemberIndex() = default;
    virtual QStringList ids() const = 0;
    virtual bool reorder(const QStringList& ids) = 0;
};

// `Member` has an `id` (QString or std::string).
template <typename Member>
class MemberList final : public MemberIndex {
    using Items = std::vector<std::unique_ptr<Member>>;

public:
    using iterator = member_list_detail::Iterator<typename Items::iterator, Member>;
    using const_iterator = member_list_detail::Iterator<typename Items::const_iterator, const Member>;

    iterator begin() { return iterator(items_.begin()); }
    iterator end() { return iterator(items_.end()); }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    Member& front() { return *items_.front(); }
    const Member& front() const { return *items_.front(); }
    Member& back() { return *items_.back(); }
    const Member& back() const { return *items_.back(); }
    Member& operator[](std::size_t i) { return *items_[i]; }
    const Member& operator[](std::size_t i) const { return *items_[i]; }

    Member* find(QAnyStringView id) {
        const auto it = locate(id);
        return it == items_.end() ? nullptr : it->get();
    }
    const Member* find(QAnyStringView id) const {
        const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& m) { return same(*m, id); });
        return it == items_.end() ? nullptr : it->get();
    }
    bool contains(QAnyStringView id) const { return find(id) != nullptr; }
    // The member's place in the order, or -1.
    int index_of(QAnyStringView id) const {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (same(*items_[i], id)) return int(i);
        }
        return -1;
    }

    // Appends a member (the caller has checked its id is new).
    Member& add(std::unique_ptr<Member> member) {
        items_.push_back(std::move(member));
        return *items_.back();
    }
    Member& add(Member member) { return add(std::make_unique<Member>(std::move(member))); }

    // Takes the member out of the list; null when there is none.
    std::unique_ptr<Member> take(QAnyStringView id) {
        const auto it = locate(id);
        if (it == items_.end()) return nullptr;
        std::unique_ptr<Member> out = std::move(*it);
        items_.erase(it);
        return out;
    }
    bool remove(QAnyStringView id) { return take(id) != nullptr; }
    void clear() { items_.clear(); }

    QStringList ids() const override {
        QStringList out;
        out.reserve(qsizetype(items_.size()));
        for (const auto& m : items_) out << member_list_detail::id_text(m->id);
        return out;
    }

    // Puts the members named in `ids` first, in that order (unknown and
    // repeated ids skipped), the others after them in their current order.
    // False when the order did not change.
    bool reorder(const QStringList& ids) override {
        std::vector<const Member*> before;
        before.reserve(items_.size());
        for (const auto& m : items_) before.push_back(m.get());
        Items ordered;
        ordered.reserve(items_.size());
        for (const QString& id : ids) {
            const auto it = locate(id);
            if (it != items_.end()) ordered.push_back(std::move(*it));
        }
        for (auto& m : items_) {
            if (m) ordered.push_back(std::move(m));
        }
        items_ = std::move(ordered);
        return !std::equal(before.begin(), before.end(), items_.begin(), items_.end(),
                           [](const Member* a, const auto& b) { return a == b.get(); });
    }

private:
    static bool same(const Member& m, QAnyStringView id) {
        return QAnyStringView::equal(member_list_detail::id_view(m.id), id);
    }
    // Moved-out slots (during a reorder) are skipped.
    typename Items::iterator locate(QAnyStringView id) {
        return std::find_if(items_.begin(), items_.end(), [&](const auto& m) { return m && same(*m, id); });
    }

    Items items_;
};

}  // namespace kelvara::ui
