#pragma once
// What every main-window test starts from: a fresh store under a temporary HOME, two fake
// cameras on 127.0.0.1, the compiled-in pictures registered and the movement speed back at
// its starting 20. A test class derives from it and calls set_up() in init() and
// tear_down() in cleanup(), so that no test leans on another.

#include "models.h"
#include "support/fake_camera.h"
#include "support/temp_home.h"

#include <QObject>

#include <memory>

class AppRig : public QObject {
protected:
    void set_up();
    void tear_down();
    // A camera driven through `visca`, whose stream (user "admin", password "secret") is
    // at `rtsp_port`, or at a port where nothing listens.
    int add_camera(const QString &name, FakeCamera &visca, int rtsp_port = 0);

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Store> store;
    std::unique_ptr<FakeCamera> cam_a;
    std::unique_ptr<FakeCamera> cam_b;
};
