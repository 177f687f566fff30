/*
 * Binds widgets as the base class does, then chains the notify signal of each one's user property
 * to viewModified(), which therefore also fires when the mapper itself loads values.
 */
#include "gui/monitoreddatamapper.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QWidget>

MonitoredDataMapper::MonitoredDataMapper(QObject* parent) : QDataWidgetMapper(parent) {}

void MonitoredDataMapper::addMapping(QWidget* widget, int section) {
    QDataWidgetMapper::addMapping(widget, section);
    watchWidget(widget);
}

void MonitoredDataMapper::addMapping(QWidget* widget, int section, const QByteArray& propertyName) {
    QDataWidgetMapper::addMapping(widget, section, propertyName);
    watchWidget(widget);
}

void MonitoredDataMapper::watchWidget(QWidget* widget) {
    const QMetaProperty userProperty = widget->metaObject()->userProperty();
    if (!userProperty.isValid() || !userProperty.hasNotifySignal()) return;
    // The notify signal is known only at run time, so both ends are connected as QMetaMethods.
    const int nSlot = metaObject()->indexOfMethod("viewModified()");
    if (nSlot < 0) return;
    connect(widget, userProperty.notifySignal(), this, metaObject()->method(nSlot));
}
