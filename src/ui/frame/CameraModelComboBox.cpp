#include "ui/frame/CameraModelComboBox.h"

CCameraModelComboBox::CCameraModelComboBox(QWidget* parent) : CThemeComboBox(QStringLiteral("-"), parent) {}
