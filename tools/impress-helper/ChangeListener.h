#pragma once

// Hears what LibreOffice pushes: every slide change of the show it is added
// to, and the document events of every document (a show's view created or
// closed, a document loaded, closed or brought to the front). Each calls
// `changed` with what happened, on a thread of the UNO bridge.

#include <com/sun/star/document/XDocumentEventListener.hpp>
#include <com/sun/star/presentation/XSlideShowListener.hpp>
#include <cppuhelper/implbase2.hxx>
#include <functional>
#include <string>

namespace varelo::impress {

class ChangeListener final
    : public cppu::WeakImplHelper2<com::sun::star::presentation::XSlideShowListener,
                                   com::sun::star::document::XDocumentEventListener> {
public:
    // What happened: "slide" for a slide change, else the document event's name.
    using Changed = std::function<void(const std::string& what)>;

    explicit ChangeListener(Changed changed) : changed_(std::move(changed)) {}

    // XSlideShowListener: every change of slide starts a transition, whether
    // it came from a key, a click or a call.
    void SAL_CALL slideTransitionStarted() override;
    void SAL_CALL paused() override {}
    void SAL_CALL resumed() override {}
    void SAL_CALL slideTransitionEnded() override {}
    void SAL_CALL slideAnimationsEnded() override {}
    void SAL_CALL slideEnded(sal_Bool) override {}
    void SAL_CALL hyperLinkClicked(const rtl::OUString&) override {}
    void SAL_CALL
    beginEvent(const com::sun::star::uno::Reference<com::sun::star::animations::XAnimationNode>&)
        override {}
    void SAL_CALL
    endEvent(const com::sun::star::uno::Reference<com::sun::star::animations::XAnimationNode>&)
        override {}
    void SAL_CALL
    repeat(const com::sun::star::uno::Reference<com::sun::star::animations::XAnimationNode>&,
           sal_Int32) override {}

    // XDocumentEventListener
    void SAL_CALL
    documentEventOccured(const com::sun::star::document::DocumentEvent& event) override;

    // XEventListener
    void SAL_CALL disposing(const com::sun::star::lang::EventObject&) override {}

private:
    Changed changed_;
};

}  // namespace varelo::impress
