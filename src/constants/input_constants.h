#pragma once

#include <cstdint>

// The decoration of every form field: filled white, outlined with a 1-pixel
// border of corner radius 8, coloured by state. A fresh value per call, so a
// caller may adjust its own copy (a suffix button, say).
struct InputDecoration {
    bool filled = true;
    std::uint32_t fillColor = 0xFFFFFFFF;
    int cornerRadius = 8;
    int borderWidth = 1;
    std::uint32_t enabledBorder = 0xFFFCFCFC;
    std::uint32_t focusedBorder = 0xFFFCFCFC;
    std::uint32_t errorBorder = 0xFFFC5C65;
    std::uint32_t focusedErrorBorder = 0xFFFC5C65;
    std::uint32_t disabledBorder = 0xFF343434;

    // The border colour for a field's state; an error wins over focus.
    std::uint32_t borderFor(bool enabled, bool focused, bool hasError) const
    {
        if (!enabled)
            return disabledBorder;
        if (hasError)
            return focused ? focusedErrorBorder : errorBorder;
        return focused ? focusedBorder : enabledBorder;
    }
};

inline InputDecoration inputConstants() { return {}; }
