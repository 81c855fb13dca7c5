#pragma once
// The key of a box entry: an unsigned 32-bit integer or a text. Integer keys sort before text
// keys; texts sort by their UTF-16 code units.
#include <QString>
#include <cstdint>
#include <string_view>

namespace zelvar {

class BoxKey {
public:
    BoxKey(QString text) : _isInt(false), _text(std::move(text)) {}
    static BoxKey integer(std::uint32_t v) { return BoxKey(v); }
    static BoxKey string(QString text) { return BoxKey(std::move(text)); }

    bool isInt() const { return _isInt; }
    std::uint32_t intValue() const { return _int; }
    const QString& text() const { return _text; }
    QString toString() const { return _isInt ? QString::number(_int) : _text; }

    bool operator==(const BoxKey& o) const { return _isInt == o._isInt && _int == o._int && _text == o._text; }
    bool operator<(const BoxKey& o) const {
        if (_isInt != o._isInt) return _isInt;
        if (_isInt) return _int < o._int;
        return units() < o.units();
    }

private:
    explicit BoxKey(std::uint32_t v) : _isInt(true), _int(v) {}
    std::u16string_view units() const {
        return {reinterpret_cast<const char16_t*>(_text.utf16()), static_cast<std::size_t>(_text.size())};
    }
    bool _isInt;
    std::uint32_t _int = 0;
    QString _text;
};

}  // namespace zelvar
