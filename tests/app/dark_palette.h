#pragma once

#include <QColor>
#include <QPalette>

namespace orvane::test {

// A dark desktop palette built over a light one. With its own accents it is what a dark desktop
// theme gives; without them it keeps the light theme's link and placeholder colours, as a theme
// that changes only the greys does.
inline QPalette darkPalette(const QPalette& light, bool ownAccents) {
    QPalette dark = light;
    const auto set = [&dark](QPalette::ColorRole role, QRgb rgb) {
        dark.setColor(role, QColor(rgb));
    };
    set(QPalette::Window, 0x242424);
    set(QPalette::WindowText, 0xeeeeee);
    set(QPalette::Base, 0x1d1d1d);
    set(QPalette::AlternateBase, 0x2a2a2a);
    set(QPalette::Text, 0xeeeeee);
    set(QPalette::Button, 0x303030);
    set(QPalette::ButtonText, 0xeeeeee);
    set(QPalette::ToolTipBase, 0x333333);
    set(QPalette::ToolTipText, 0xeeeeee);
    set(QPalette::Light, 0x454545);
    set(QPalette::Midlight, 0x383838);
    set(QPalette::Mid, 0x2b2b2b);
    set(QPalette::Dark, 0x151515);
    set(QPalette::Shadow, 0x000000);
    if (ownAccents) {
        set(QPalette::Link, 0x78aeed);
        set(QPalette::LinkVisited, 0xc09ae8);
        set(QPalette::Highlight, 0x3584e4);
        set(QPalette::HighlightedText, 0xffffff);
        set(QPalette::PlaceholderText, 0x8a8a8a);
    }
    return dark;
}

} // namespace orvane::test
