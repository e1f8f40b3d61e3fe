#ifndef QD_QDUICONFIG_H
#define QD_QDUICONFIG_H

class QDControlGroup;

// The UI's settings group "config": the UI root's when it is up, otherwise
// the group registered under that name (tools and tests without a UI root);
// null when neither exists.
QDControlGroup* qdUIConfigGroup();

#endif
