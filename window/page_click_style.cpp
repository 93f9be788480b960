#include "window/page_click_style.h"

#include <QApplication>
#include <QStyleFactory>

namespace window {

// A proxy owns its base style, so it gets a fresh instance of the
// application's style rather than the shared one. A style that the factory
// does not know (one built by application code) leaves the base empty, and
// QProxyStyle then falls back to the platform's default.
PageClickStyle::PageClickStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

int PageClickStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition ||
        hint == SH_ScrollBar_MiddleClickAbsolutePosition) {
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace window
