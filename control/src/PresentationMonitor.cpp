#include "varelo/control/PresentationMonitor.h"

#include "varelo/control/BridgeText.h"

namespace varelo {

PresentationMonitor::Reading PresentationMonitor::readingFrom(
    const PresentationBridge::Reading& read) {
    Reading reading;
    if (read.count && *read.count >= 0 && *read.count <= maxSlides) {
        reading.count = read.count;
    }
    const std::int64_t last = reading.count.value_or(maxSlides);
    if (read.slide && *read.slide >= 1 && *read.slide <= last) {
        reading.slide = read.slide;
    }
    reading.playing = read.playing;
    if (read.notes) {
        reading.notes = bridgeText::notes(*read.notes);
    }
    return reading;
}

}  // namespace varelo
