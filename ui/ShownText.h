#pragma once
// A field's text, made anew only when the value it renders changed: in an idle
// second, formatting a dozen unchanged values was a third of the program's work.

#include <QString>

#include <optional>
#include <utility>

template <class Value>
class TShownText {
public:
    // The text of `value`; `format` runs only when the value differs from the last one.
    template <class Format>
    const QString& Of(const Value& value, Format&& format)
    {
        if (!m_value || !(*m_value == value)) {
            m_text = std::forward<Format>(format)(value);
            m_value = value;
        }
        return m_text;
    }

private:
    std::optional<Value> m_value;
    QString m_text;
};
