/*
 * Keeps the controller as a weak reference, so the view does not own it.
 */
#include "CVLResponderVCView.h"

CVLResponderVCView::CVLResponderVCView(QWidget *parent) : QWidget(parent) {}

void CVLResponderVCView::setViewController(const std::shared_ptr<pf::ui::ViewController> &controller)
{
    m_viewController = controller;
}
