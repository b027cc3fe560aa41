#!/usr/bin/python3
# read-once.py [PIPE-NAME]: the python3-uno counterpart of uno-probe: one
# connection, one reading of the front presentation, printed, then exit.
import sys
import time

T0 = time.monotonic()
import uno  # noqa: E402

local = uno.getComponentContext()
sys.stderr.write("%9.1f ms  bootstrapped\n" % ((time.monotonic() - T0) * 1000))
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext"
                           % (sys.argv[1] if len(sys.argv) > 1 else "varelo"))
sys.stderr.write("%9.1f ms  connected\n" % ((time.monotonic() - T0) * 1000))
desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
document = desktop.getCurrentComponent()
controller = document.getPresentation().getController()
if controller is not None and controller.isRunning():
    print("playing slide %d of %d" % (controller.getCurrentSlideIndex() + 1, controller.getSlideCount()))
else:
    print("not playing, %d slides" % document.getDrawPages().getCount())
sys.stderr.write("%9.1f ms  read\n" % ((time.monotonic() - T0) * 1000))
