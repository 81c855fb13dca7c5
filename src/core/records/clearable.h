#pragma once
// A copyWith parameter for a field that may be absent. It tells three things apart: the
// caller said nothing (keep the value), said Clear (drop it), or gave a new value.
#include <optional>
#include <variant>

namespace zelvar {

struct ClearTag {
    constexpr bool operator==(const ClearTag&) const = default;
};
inline constexpr ClearTag Clear{};

template <typename T>
class Clearable {
public:
    Clearable() = default;
    Clearable(ClearTag) : _state(ClearTag{}) {}
    Clearable(const T& v) : _state(v) {}
    Clearable(T&& v) : _state(std::move(v)) {}
    // An optional says "set" when it holds a value and "clear" when it does not.
    Clearable(const std::optional<T>& v) {
        if (v) _state = *v;
        else _state = ClearTag{};
    }

    // Applies the change to the current value of the field.
    std::optional<T> applyTo(const std::optional<T>& current) const {
        if (std::holds_alternative<std::monostate>(_state)) return current;
        if (std::holds_alternative<ClearTag>(_state)) return std::nullopt;
        return std::get<T>(_state);
    }
    bool given() const { return !std::holds_alternative<std::monostate>(_state); }

private:
    std::variant<std::monostate, ClearTag, T> _state;
};

// For a field that is not clearable: an absent value keeps the current one.
template <typename T>
const T& keepOr(const std::optional<T>& change, const T& current) { return change ? *change : current; }

}  // namespace zelvar
