#pragma once

#include <QProxyStyle>

// Some styles and platform themes make a click in a scroll bar's trough jump
// the thumb to the click (macOS with "jump to the spot", KDE's Breeze by
// default, Fusion for the middle button). The frequency slider must move by
// one page toward the click instead, so this style turns those hints off
// and leaves everything else to the style the application would use.

namespace window {

class PageClickStyle : public QProxyStyle {
    Q_OBJECT
public:
    PageClickStyle();

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

}  // namespace window
