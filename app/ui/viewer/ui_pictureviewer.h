/*
 * Builds the widget tree of a viewer tab: the tab holds a container widget, which holds the data
 * viewer, each through a layout without margins or spacing, so the viewer fills the tab. The
 * pointers are set by setupUi() and do not own anything: Qt parentage deletes the objects with the
 * tab. Call setupUi() once per widget, because Qt refuses a second layout on a widget that already
 * has one.
 */
#pragma once

#include "kxdataviewer.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QWidget>

// The form of a viewer tab: a plain widget around the view.
class Ui_PictureViewer
{
public:
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QWidget *widget = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    ORVIK::UI::KxDataViewer *main_view = nullptr;

    void setupUi(QWidget *PictureViewer)
    {
        // A name the caller has already set is kept.
        if (PictureViewer->objectName().isEmpty())
            PictureViewer->setObjectName(QStringLiteral("PictureViewer"));
        PictureViewer->resize(400, 300);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // A new QSizePolicy starts with height-for-width off, so the widget's own flag is copied
        // before its policy is replaced.
        policy.setHeightForWidth(PictureViewer->sizePolicy().hasHeightForWidth());
        PictureViewer->setSizePolicy(policy);
        PictureViewer->setAcceptDrops(true);

        horizontalLayout_2 = new QHBoxLayout(PictureViewer);
        horizontalLayout_2->setSpacing(0);
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        horizontalLayout_2->setContentsMargins(0, 0, 0, 0);

        widget = new QWidget(PictureViewer);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding));
        horizontalLayout = new QHBoxLayout(widget);
        horizontalLayout->setSpacing(0);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(0, 0, 0, 0);

        main_view = new ORVIK::UI::KxDataViewer(widget);
        main_view->setObjectName(QStringLiteral("main_view"));
        main_view->setMinimumSize(QSize(200, 100));
        main_view->setAcceptDrops(true);
        horizontalLayout->addWidget(main_view);
        horizontalLayout_2->addWidget(widget);

        // No connectSlotsByName: the viewer's on_... slots are plug-in and
        // host ends connected by signature, not slots of this form's children.
        retranslateUi(PictureViewer);
    }

    void retranslateUi(QWidget *PictureViewer)
    {
        // The text is looked up at call time, so calling this again after a translator change
        // refreshes the title.
        PictureViewer->setWindowTitle(QCoreApplication::translate("PictureViewer", "Form"));
    }
};
