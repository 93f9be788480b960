/*
 * Wraps whichever style the application has at the moment of each call: every override asks Base()
 * for the current style and forwards its arguments unchanged. The one exception is styleHint,
 * which answers 0 for the two scroll-bar hints that make a left or middle click in the trough jump
 * the thumb to the pointer. With those hints 0, a trough press pages toward the click instead. No
 * state is kept, so the application's style can be replaced at any time without this wrapper being
 * remade or told.
 */
#include "window/page_click_style.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

namespace window {

namespace {

// Looked up at every call: the application may change its style at any
// time, and the old one is then gone.
QStyle* Base() { return QApplication::style(); }

}  // namespace

// Zero is false for these boolean hints, so the scroll bar steps a page on a trough press instead
// of setting its value at the click position. Every other hint, with its option, widget and
// returnData, goes to the base style untouched.
int PageClickStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition ||
        hint == SH_ScrollBar_MiddleClickAbsolutePosition) {
        return 0;
    }
    return Base()->styleHint(hint, option, widget, returnData);
}

// Polishing and unpolishing reach whichever style is current at that call, so the wrapped widget
// gets the same setup as its neighbours under the application's style.
void PageClickStyle::polish(QWidget* widget) { Base()->polish(widget); }
void PageClickStyle::unpolish(QWidget* widget) { Base()->unpolish(widget); }
void PageClickStyle::polish(QApplication* application) { Base()->polish(application); }
void PageClickStyle::unpolish(QApplication* application) { Base()->unpolish(application); }
void PageClickStyle::polish(QPalette& palette) { Base()->polish(palette); }

QRect PageClickStyle::itemTextRect(const QFontMetrics& metrics, const QRect& rect, int flags,
                                   bool enabled, const QString& text) const {
    return Base()->itemTextRect(metrics, rect, flags, enabled, text);
}

QRect PageClickStyle::itemPixmapRect(const QRect& rect, int flags, const QPixmap& pixmap) const {
    return Base()->itemPixmapRect(rect, flags, pixmap);
}

void PageClickStyle::drawItemText(QPainter* painter, const QRect& rect, int flags,
                                  const QPalette& palette, bool enabled, const QString& text,
                                  QPalette::ColorRole textRole) const {
    Base()->drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

void PageClickStyle::drawItemPixmap(QPainter* painter, const QRect& rect, int alignment,
                                    const QPixmap& pixmap) const {
    Base()->drawItemPixmap(painter, rect, alignment, pixmap);
}

QPalette PageClickStyle::standardPalette() const { return Base()->standardPalette(); }

// All drawing is the base style's, so the slider looks like any other widget; only the click
// behaviour differs.
void PageClickStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    Base()->drawPrimitive(element, option, painter, widget);
}

void PageClickStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    Base()->drawControl(element, option, painter, widget);
}

QRect PageClickStyle::subElementRect(SubElement element, const QStyleOption* option,
                                     const QWidget* widget) const {
    return Base()->subElementRect(element, option, widget);
}

void PageClickStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    Base()->drawComplexControl(control, option, painter, widget);
}

// Hit testing stays with the base style, so a press still lands on the trough, arrows or thumb as
// that style lays them out. Only the hint above decides what a trough press then does.
QStyle::SubControl PageClickStyle::hitTestComplexControl(ComplexControl control,
                                                         const QStyleOptionComplex* option,
                                                         const QPoint& position,
                                                         const QWidget* widget) const {
    return Base()->hitTestComplexControl(control, option, position, widget);
}

QRect PageClickStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                     SubControl part, const QWidget* widget) const {
    return Base()->subControlRect(control, option, part, widget);
}

// Sizes such as the scroll bar's extent come from the base style, so the wrapped slider keeps the
// size it would have had.
int PageClickStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const {
    return Base()->pixelMetric(metric, option, widget);
}

QSize PageClickStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                       const QSize& size, const QWidget* widget) const {
    return Base()->sizeFromContents(type, option, size, widget);
}

QPixmap PageClickStyle::standardPixmap(StandardPixmap pixmap, const QStyleOption* option,
                                       const QWidget* widget) const {
    return Base()->standardPixmap(pixmap, option, widget);
}

QIcon PageClickStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                   const QWidget* widget) const {
    return Base()->standardIcon(icon, option, widget);
}

QPixmap PageClickStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                            const QStyleOption* option) const {
    return Base()->generatedIconPixmap(mode, pixmap, option);
}

int PageClickStyle::layoutSpacing(QSizePolicy::ControlType control1,
                                  QSizePolicy::ControlType control2, Qt::Orientation orientation,
                                  const QStyleOption* option, const QWidget* widget) const {
    return Base()->layoutSpacing(control1, control2, orientation, option, widget);
}

}  // namespace window
