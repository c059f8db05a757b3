// A pane's pointer to the window that hosts it, seen through the small
// interface the pane declares. Like a QPointer it reads null once the window
// object is gone (a queued callback may outlive a closed window); a host that
// is no QObject (a test's stand-in) is taken to outlive the pane.
#pragma once

#include <QObject>
#include <QPointer>

template <class Host>
class HostPointer {
public:
    explicit HostPointer(Host& host)
        : host_(&host), object_(dynamic_cast<QObject*>(&host)), guarded_(object_ != nullptr) {}

    Host* get() const { return guarded_ && !object_ ? nullptr : host_; }
    Host* operator->() const { return get(); }
    Host& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    Host* host_;
    QPointer<QObject> object_;
    bool guarded_;
};
