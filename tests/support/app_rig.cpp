#include "support/app_rig.h"

#include "res/resources.h"
#include "support/passwords.h"
#include "support/rtsp_server.h"
#include "visca/visca.h"

#include <QtTest>

void AppRig::set_up()
{
    velmora_init_resources();
    home = std::make_unique<TempHome>();
    store = std::make_unique<Store>(home->db_path(), test_credential_service());
    cam_a = std::make_unique<FakeCamera>();
    cam_b = std::make_unique<FakeCamera>();
    QVERIFY(cam_a->port() != 0 && cam_b->port() != 0);
    ViscaClient::set_speed(20);
}

int AppRig::add_camera(const QString &name, FakeCamera &visca, int rtsp_port)
{
    Camera camera;
    camera.name = name;
    camera.ip_address = "127.0.0.1";
    camera.visca_port = visca.port();
    camera.rtsp_port = rtsp_port ? rtsp_port : free_tcp_port();
    camera.user_name = "admin";
    const int id = store->add_camera(camera);
    store->set_camera_password(id, "secret");
    return id;
}

void AppRig::tear_down()
{
    // The cameras' threads and the store go before the folder they live in.
    cam_a.reset();
    cam_b.reset();
    // Password requests still on their way would be dropped with the store.
    if (store)
        wait_passwords_idle(*store);
    store.reset();
    home.reset();
}
