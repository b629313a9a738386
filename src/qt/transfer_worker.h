// The transfer worker: one per press of the transfer button. Its only job is
// to hand the whole run to the GUI thread and wait there until it is over, so
// the window takes no input while keys are being typed and runs never overlap.
#pragma once

#include <QThread>

class TForm1;

class TMyThread : public QThread {
    Q_OBJECT
public:
    explicit TMyThread(TForm1& form);

    // The transfer run. Executes on the GUI thread; reads the listing from the form.
    void TransferListing();

protected:
    void run() override;

private:
    TForm1& form_;
};
