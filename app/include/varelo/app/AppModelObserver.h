#pragma once

// Who hears of the application model's published changes: the console
// front end, the menu and the welcome window. Each call names the field
// that was assigned (possibly to the value it had); the observer reads the
// model again. Called on the main thread, after the assignment.

namespace varelo {

enum class ModelChange {
    serverState,
    connectedPeers,
    pairedDevices,
    isTrusted,
    canRecordScreen,
    displays,
    status,
    presentationDisplay,
    launchAtLogin,
    allowPairing,
    // The "read slides from LibreOffice" switch or its note.
    readLibreOffice,
};

class AppModelObserver {
public:
    virtual ~AppModelObserver() = default;

    virtual void modelChanged(ModelChange change) = 0;
    // The first launch asks for the welcome, once start-up has finished.
    virtual void welcomeRequested() {}
};

}  // namespace varelo
