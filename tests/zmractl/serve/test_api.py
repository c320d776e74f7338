"""The control panel's JSON API against `zmractl serve --sim`: every request's
happy path and what the camera holds after it, every kind of bad body, the
token, the Host and Origin checks, the body limit, and a camera that fails
or hangs while the server goes on answering."""

import json
import subprocess
import time

import pytest

from conftest import ZMRACTL, Served, wait_until

FLASH_IDENTITY = b"zMRA-SIM area 200\x00"


# ---- the page ----

def test_the_page_and_its_files_come_from_the_binary(served):
    status, page, response = served.get("/", token=False)
    assert status == 200 and "<title>zmractl control panel</title>" in page
    assert response.getheader("Content-Type").startswith("text/html")
    assert "script-src 'self'" in response.getheader("Content-Security-Policy")
    assert "frame-ancestors 'none'" in response.getheader("Content-Security-Policy")
    assert response.getheader("Access-Control-Allow-Origin") is None
    status, script, response = served.get("/app.js", token=False)
    assert status == 200 and "X-Zmra-Token" in script
    assert response.getheader("Content-Type").startswith("text/javascript")
    assert served.get("/style.css", token=False)[0] == 200
    assert served.get("/missing.js", token=False)[0] == 404


def test_state_lists_the_simulated_cameras(served):
    status, state, _ = served.get("/api/state")
    assert status == 200 and state["ok"] is True
    assert [c["name"] for c in state["cameras"]] == [
        "zMRA Simulated Camera #1:vid_1d6b pid_0102",
        "zMRA Simulated Camera #2:vid_1d6b pid_0102"]
    assert [c["identity"] for c in state["cameras"]] == ["sim:1", "sim:2"]
    assert state["selected"] == {"device": "sim:1", "sensor_type": 0, "sensor": 0}
    assert state["simulated"] is True and state["gone"] == [] and state["selected_gone"] is False


# ---- controls ----

def test_controls_show_values_and_the_properties_the_camera_lacks(served):
    status, answer, _ = served.get("/api/cameras/sim:1/controls")
    assert status == 200
    controls = {c["name"]: c for c in answer["controls"]}
    assert controls["ae"]["set_only"] and "value" not in controls["ae"]
    assert controls["exposure"]["unit"] == "ms" and controls["exposure"]["available"]
    assert controls["pu.brightness"]["value"] == 10
    assert controls["ct.tilt"]["value"] == -10
    # The library answers a missing property and a failed read alike; with
    # no video node to ask, the panel says what failed and keeps it usable.
    for missing in ("pu.color-enable", "pu.gain", "ct.roll", "ct.iris"):
        assert controls[missing]["available"] is True, missing
        assert controls[missing]["error"] == (f"{missing}: property read failed (-23); "
                                              "the camera may not have this property")
        assert controls[missing]["code_words"] == "property read failed"
    assert controls["pu.white-balance"]["label"] == "White balance temperature"
    groups = {c["group"] for c in answer["controls"]}
    assert groups == {"auto", "image", "gpio", "io", "pu", "ct"}
    assert controls["accel"]["value"] == [12, -3, 255]


# What each set answers with, and what the camera then holds: the value it
# took, read back, not the request echoed.
SETS = [
    ("exposure", 20, 20),
    ("exposure", 12.5, 12.5),
    ("gain", 2, 1.9375),
    ("gain", 31, 31),
    ("color-gain", [1, 1.25, 1.5], [1, 1.25, 1.5]),
    ("gpio1", 0xA5, 0xA5),
    ("gpio2", 0, 0),
    ("pu.brightness", -5, -5),
    ("ct.zoom", 150, 150),
]


@pytest.mark.parametrize("name,requested,held", SETS)
def test_a_set_reports_what_the_camera_holds(served, name, requested, held):
    status, answer, _ = served.post(f"/api/cameras/sim:1/controls/{name}", {"value": requested})
    assert status == 200, answer
    assert answer["requested"] == requested and answer["value"] == held
    assert answer["clamped"] is False
    assert served.control(name)["value"] == held


def test_a_value_past_what_the_camera_holds_is_reported_clamped(served):
    status, answer, _ = served.post("/api/cameras/sim:1/controls/exposure", {"value": 1000000})
    assert status == 200 and answer["value"] == 2730.625 and answer["clamped"] is True
    status, answer, _ = served.post("/api/cameras/sim:1/controls/GAIN", {"value": 32})
    assert status == 200 and answer["name"] == "gain"
    assert answer["value"] == 31 and answer["clamped"] is True


def test_names_are_the_control_tables_and_a_refused_set_names_its_code(served):
    status, answer, _ = served.post("/api/cameras/sim:1/controls/PU.Brightness", {"value": 3})
    assert status == 200 and answer["name"] == "pu.brightness" and answer["value"] == 3
    # An id without a name; the simulated camera has no property 42.
    status, answer, _ = served.post("/api/cameras/sim:1/controls/pu.42", {"value": 3})
    assert status == 502 and answer["code"] == -24
    assert answer["error"] == "pu.42: property write failed (-24)"
    assert answer["code_words"] == "property write failed"


def test_switches_are_set_only(served):
    for name, value, word in (("ae", True, "on"), ("awb", False, "off"), ("ae", "OFF", "off")):
        status, answer, _ = served.post(f"/api/cameras/sim:1/controls/{name}", {"value": value})
        assert status == 200, answer
        assert answer["set_only"] is True and answer["value"] == word


def test_each_camera_is_addressed_by_its_identity(served):
    assert served.post("/api/cameras/sim:1/controls/exposure", {"value": 10})[0] == 200
    status, answer, _ = served.post("/api/cameras/sim:2/controls/exposure", {"value": 30})
    assert status == 200 and answer["device"] == "sim:2"
    assert served.control("exposure", "sim:1")["value"] == 10
    assert served.control("exposure", "sim:2")["value"] == 30
    assert served.post("/api/cameras/sim:2/controls/exposure", {"value": 20})[0] == 200
    assert served.post("/api/cameras/sim:1/controls/exposure", {"value": 20})[0] == 200


def test_the_selection_is_an_identity(served):
    status, answer, _ = served.post("/api/select", {"device": "sim:2", "sensor_type": 0})
    assert status == 200 and answer["device"] == "sim:2"
    assert served.get("/api/state")[1]["selected"]["device"] == "sim:2"
    assert served.post("/api/select", {"device": "sim:1"})[0] == 200


def test_a_camera_that_is_not_there_is_not_selected_nor_driven(served):
    status, answer, _ = served.post("/api/select", {"device": "sim:5"})
    assert status == 410 and answer["gone"] is True
    assert answer["error"].startswith("camera gone: sim:5 is no longer listed")
    assert served.get("/api/state")[1]["selected"]["device"] == "sim:1"
    status, answer, _ = served.get("/api/cameras/sim:5/accel")
    assert status == 410 and answer["gone"] is True


def test_an_unplugged_camera_is_gone_and_shown_so_after_a_rescan(fresh):
    server = fresh("--sim", "3")
    assert server.post("/api/select", {"device": "sim:2"})[0] == 200
    assert server.post("/api/sim/unplug", {"camera": "sim:2"})[0] == 200
    status, answer, _ = server.post("/api/cameras/sim:2/controls/exposure", {"value": 10})
    assert status == 410 and answer["gone"] is True
    status, state, _ = server.post("/api/rescan", raw=b"")
    state = server.get("/api/state")[1]
    assert [c["identity"] for c in state["cameras"]] == ["sim:1", "sim:3"]
    assert [c["identity"] for c in state["gone"]] == ["sim:2"]
    assert state["selected"]["device"] == "sim:2" and state["selected_gone"] is True
    assert server.post("/api/sim/replug", {"camera": "sim:2"})[0] == 200
    assert server.post("/api/rescan", raw=b"")[0] == 200
    state = server.get("/api/state")[1]
    assert [c["identity"] for c in state["cameras"]] == ["sim:1", "sim:3", "sim:2"]
    assert state["gone"] == [] and state["selected_gone"] is False
    assert server.post("/api/cameras/sim:2/controls/exposure", {"value": 10})[0] == 200


def test_rescan_lists_the_cameras_again(served):
    status, answer, _ = served.post("/api/rescan", raw=b"")
    assert status == 200 and len(answer["cameras"]) == 2


def test_accelerometer_readings(served):
    status, answer, _ = served.get("/api/cameras/sim:1/accel")
    assert status == 200 and answer["values"] == [12, -3, 255]


# ---- flash ----

def test_flash_reads_the_whole_area(served):
    status, answer, _ = served.get("/api/cameras/sim:1/flash")
    assert status == 200 and answer["bytes"] == 256
    data = bytes.fromhex(answer["hex"])
    assert data.startswith(FLASH_IDENTITY) and data[255] == 255


def test_flash_write_verifies_and_the_area_keeps_it(fresh):
    server = fresh("--sim")
    status, answer, _ = server.post("/api/cameras/sim:1/flash", {"hex": "DEADbeef", "confirm": True})
    assert status == 200, answer
    assert answer["written"] == 4 and answer["verified"] is True
    data = bytes.fromhex(server.get("/api/cameras/sim:1/flash")[1]["hex"])
    assert data[:4] == bytes.fromhex("deadbeef") and data[4:18] == FLASH_IDENTITY[4:]


# ---- settings, as zmractl save and load ----

def changed_values(server):
    return {name: server.control(name)["value"]
            for name in ("exposure", "gain", "color-gain", "gpio2", "pu.brightness", "ct.focus")}


def test_settings_save_and_load_restore_a_changed_camera(fresh):
    server = fresh("--sim")
    status, answer, _ = server.get("/api/cameras/sim:1/settings")
    assert status == 200
    document = answer["document"]
    assert document["schema"] == 1 and document["sensor-type"] == 0
    assert document["settings"]["pu.brightness"] == 10
    assert "pu.gain" not in document["settings"]  # the camera lacks it
    saved = changed_values(server)
    for name, value in (("exposure", 40), ("gain", 4.5), ("color-gain", [2, 2, 2]),
                        ("gpio2", 7), ("pu.brightness", 99), ("ct.focus", 1)):
        assert server.post(f"/api/cameras/sim:1/controls/{name}", {"value": value})[0] == 200
    assert changed_values(server) != saved

    import json
    status, answer, _ = server.post("/api/cameras/sim:1/settings?dry_run=1", raw=json.dumps(document).encode())
    assert status == 200 and answer["dry_run"] is True
    assert answer["report"].startswith("would set pu.brightness to 10\n")
    assert answer["report"].endswith("settings from the file checked; --dry-run wrote nothing")
    assert changed_values(server)["pu.brightness"] == 99

    status, answer, _ = server.post("/api/cameras/sim:1/settings", raw=json.dumps(document).encode())
    assert status == 200 and answer["dry_run"] is False, answer
    assert answer["report"].endswith("settings from the file written, 0 read back different")
    assert changed_values(server) == saved


def test_the_panel_and_zmractl_load_give_the_same_report(fresh, tmp_path):
    # Held as the camera's steps round them: 20.01 ms to its line, 1.01 to
    # 65/64. Rounding, not a difference, for both.
    document = {"schema": 1, "settings": {"exposure": 20.01, "color-gain": [1.01, 1.01, 1.01]}}
    path = tmp_path / "rounded.json"
    path.write_text(json.dumps(document))
    status, panel, _ = fresh("--sim").post("/api/cameras/sim:1/settings", raw=path.read_bytes())
    assert status == 200, panel
    cli = subprocess.run([ZMRACTL, "--sim", "--json", "load", str(path)], capture_output=True, text=True, timeout=30)
    assert cli.returncode == 0, cli.stderr
    cli = json.loads(cli.stdout)
    assert panel["differed"] == cli["differed"] == []
    text = subprocess.run([ZMRACTL, "--sim", "load", str(path)], capture_output=True, text=True, timeout=30)
    cli_lines = [line.removeprefix("load: ") for line in text.stdout.splitlines()]
    panel_lines = panel["report"].splitlines()
    assert [line.replace(str(path), "the file") for line in cli_lines] == panel_lines
    assert panel_lines[-1] == "2 settings from the file written, 0 read back different"


BAD_SETTINGS = [
    (b"{\"schema\": 1", "not valid JSON"),
    (b"[]", "not a JSON object"),
    (b"{\"settings\": {}}", "no \"schema\""),
    (b"{\"schema\": 2, \"settings\": {}}", "schema version 2"),
    (b"{\"schema\": 1}", "no \"settings\""),
    (b"{\"schema\": 1, \"settings\": {\"exposure\": 20, \"gain\": 99}}", "gain"),
    (b"{\"schema\": 1, \"settings\": {\"brightnes\": 20}}", "unknown setting"),
    (b"{\"schema\": 1, \"sensor-type\": 1, \"settings\": {\"exposure\": 20}}",
     "saved with sensor type 1"),
]


@pytest.mark.parametrize("raw,message", BAD_SETTINGS)
def test_a_bad_settings_file_leaves_the_camera_untouched(served, raw, message):
    before = changed_values(served)
    status, answer, _ = served.post("/api/cameras/sim:1/settings", raw=raw)
    assert status == 400 and message in answer["error"], answer
    assert changed_values(served) == before


# ---- what is refused before the camera sees it ----

BAD_BODIES = [
    ("/api/cameras/sim:1/controls/exposure", b"{\"value\": ", "not JSON"),
    ("/api/cameras/sim:1/controls/exposure", b"[20]", "must be a JSON object"),
    ("/api/cameras/sim:1/controls/exposure", b"{\"valeu\": 20}", "unknown field 'valeu'"),
    ("/api/cameras/sim:1/controls/exposure", b"{}", "'value' is missing"),
    ("/api/cameras/sim:1/controls/exposure", b"{\"value\": \"20\"}", "exposure: \"20\" is not a number"),
    ("/api/cameras/sim:1/controls/exposure", b"{\"value\": -1}", "outside 0 to"),
    ("/api/cameras/sim:1/controls/gain", b"{\"value\": 99}", "'99' is outside 1 to"),
    ("/api/cameras/sim:1/controls/gpio1", b"{\"value\": 256}", "256"),
    ("/api/cameras/sim:1/controls/gpio1", b"{\"value\": 1.5}", "1.5"),
    ("/api/cameras/sim:1/controls/color-gain", b"{\"value\": [1, 2]}", "three numbers"),
    ("/api/cameras/sim:1/controls/color-gain", b"{\"value\": [1, 2, 9]}", "outside 0 to"),
    ("/api/cameras/sim:1/controls/ae", b"{\"value\": 1}", "ae: not \"on\" or \"off\""),
    ("/api/cameras/sim:1/controls/ae", b"{\"value\": \"maybe\"}", "neither on nor off"),
    ("/api/cameras/sim:1/controls/accel", b"{\"value\": [1, 2, 3]}", "read only"),
    ("/api/cameras/sim:1/controls/pu.brightness", b"{\"value\": null}", "null is not a number"),
    ("/api/select", b"{\"device\": 1}", "identity"),
    ("/api/select", b"{\"sensor\": 3}", "'sensor' must be"),
    ("/api/select", b"{\"sensor_type\": 2}", "'sensor_type' must be 0 or 1"),
    ("/api/cameras/sim:1/flash", b"{\"hex\": \"abc\", \"confirm\": true}", "odd number"),
    ("/api/cameras/sim:1/flash", b"{\"hex\": \"zz\", \"confirm\": true}", "no hex digit"),
    ("/api/cameras/sim:1/flash", b"{\"hex\": \"\", \"confirm\": true}", "nothing to write"),
    ("/api/cameras/sim:1/flash", b"{\"hex\": \"" + b"00" * 257 + b"\", \"confirm\": true}", "257 bytes"),
    ("/api/cameras/sim:1/flash", b"{\"hex\": \"00\"}", "needs \\\"confirm\\\": true"),
    ("/api/cameras/sim:1/flash", b"{\"hex\": \"00\", \"confirm\": \"yes\"}", "confirm"),
    ("/api/sim/stall", b"{\"ms\": 0}", "'ms' must be"),
    ("/api/sim/fault", b"{\"on\": \"everything\"}", "'on' must be"),
]


@pytest.mark.parametrize("path,raw,message", BAD_BODIES)
def test_a_bad_body_is_refused_with_a_message(served, path, raw, message):
    before = served.control("exposure")["value"], served.get("/api/cameras/sim:1/flash")[1]["hex"]
    status, answer, _ = served.post(path, raw=raw)
    assert status == 400, answer
    assert answer["ok"] is False and message.replace("\\", "") in answer["error"]
    assert (served.control("exposure")["value"], served.get("/api/cameras/sim:1/flash")[1]["hex"]) == before


def test_unknown_requests_and_methods(served):
    assert served.get("/api/nothing")[0] == 404
    assert served.get("/api/cameras/sim:1/nothing")[0] == 404
    status, answer, _ = served.post("/api/cameras/sim:1/controls/pu.brightnes", {"value": 1})
    assert status == 404 and "did you mean 'pu.brightness'" in answer["error"]
    status, answer, _ = served.get("/api/select")
    assert status == 405 and "GET" in answer["error"]
    assert served.post("/api/state", {})[0] == 405


def test_an_oversized_body_is_refused(served):
    status, answer, _ = served.post("/api/cameras/sim:1/settings", raw=b" " * (100 * 1024))
    assert status == 413 and "larger than" in answer["error"]


# ---- token, Host and Origin ----

@pytest.mark.parametrize("method,path", [
    ("GET", "/api/state"), ("GET", "/api/cameras/sim:1/flash"),
    ("POST", "/api/cameras/sim:1/controls/exposure"), ("POST", "/api/cameras/sim:1/flash")])
@pytest.mark.parametrize("token", [False, "0" * 64, "short"])
def test_api_requests_need_the_token(served, method, path, token):
    before = served.control("exposure")["value"]
    body = {"value": 1} if path.endswith("exposure") else {"hex": "00", "confirm": True}
    status, answer, _ = served.request(method, path, body if method == "POST" else None, token=token)
    assert status == 403 and "X-Zmra-Token" in answer["error"]
    assert served.control("exposure")["value"] == before


@pytest.mark.parametrize("host", ["evil.example", "evil.example:{port}", "127.0.0.1:1",
                                  "localhost.evil.example:{port}", ""])
def test_other_host_names_are_refused(served, host):
    for path, token in (("/", False), ("/api/state", True)):
        status, answer, _ = served.get(path, token=token,
                                       headers={"Host": host.format(port=served.port)})
        assert status == 421 and "does not answer for host" in answer["error"]


@pytest.mark.parametrize("host", ["localhost:{port}", "127.0.0.1:{port}", "LOCALHOST:{port}",
                                  "127.0.0.1"])
def test_the_loopback_names_are_answered(served, host):
    status, _, _ = served.get("/api/state", headers={"Host": host.format(port=served.port)})
    assert status == 200


def test_requests_from_other_sites_are_refused_even_with_the_token(served):
    before = served.control("exposure")["value"]
    status, answer, _ = served.post("/api/cameras/sim:1/controls/exposure", {"value": 33},
                                    headers={"Origin": "http://evil.example"})
    assert status == 403 and "other sites" in answer["error"]
    assert served.control("exposure")["value"] == before
    own = {"Origin": f"http://127.0.0.1:{served.port}"}
    assert served.post("/api/cameras/sim:1/controls/exposure", {"value": before}, headers=own)[0] == 200


def test_the_token_is_new_each_start(fresh):
    assert fresh("--sim").token != fresh("--sim").token


# ---- a camera that fails or hangs ----

def test_an_injected_fault_is_an_error_and_the_server_goes_on(fresh):
    server = fresh("--sim")
    assert server.post("/api/sim/fault", {"on": "registers"})[0] == 200
    status, answer, _ = server.post("/api/cameras/sim:1/controls/exposure", {"value": 20})
    assert status == 502
    assert answer["code"] in (-21, -22) and answer["code_words"] in answer["error"]
    status, answer, _ = server.get("/api/cameras/sim:1/accel")
    assert status == 502 and answer["code"] == -21
    assert answer["error"] == "accel: register read failed (-21)"
    assert server.get("/api/state")[0] == 200
    controls = server.get("/api/cameras/sim:1/controls")[1]["controls"]
    exposure = next(c for c in controls if c["name"] == "exposure")
    # Reading the exposure begins with a write: the firmware parameter's number.
    assert exposure["code_words"] == "register write failed" and exposure["code"] == -22
    assert server.post("/api/sim/fault", {"on": "none"})[0] == 200
    assert server.get("/api/cameras/sim:1/accel")[1]["values"] == [12, -3, 255]


def test_a_missing_property_interface_shows_every_property_failing(fresh):
    server = fresh("--sim")
    assert server.post("/api/sim/fault", {"on": "properties"})[0] == 200
    controls = server.get("/api/cameras/sim:1/controls")[1]["controls"]
    properties = [c for c in controls if c["group"] in ("pu", "ct")]
    assert properties and all("property read failed (-23)" in c["error"] for c in properties)
    assert all(c["available"] is True for c in properties), "usable again without a rescan"
    assert next(c for c in controls if c["name"] == "gain")["available"] is True


def test_a_hanging_camera_leaves_the_server_answering(fresh):
    server = fresh("--sim", "--timeout", "0.5")
    assert server.post("/api/sim/stall", {"ms": 2500})[0] == 202
    started = time.monotonic()
    status, answer, _ = server.get("/api/cameras/sim:1/accel")
    assert status == 504 and answer["busy"] is True
    assert "did not answer within 0.5 s" in answer["error"]
    assert time.monotonic() - started < 2.0
    assert server.get("/", token=False)[0] == 200
    assert server.get("/api/state")[1]["busy"] is True
    assert wait_until(lambda: server.get("/api/cameras/sim:1/accel")[0] == 200, 10)
    assert server.get("/api/state")[1]["busy"] is False


# ---- the command line ----

def test_ctrl_c_stops_it_cleanly(fresh):
    server = fresh("--sim")
    status, out, err = server.stop()
    assert status == 0, err
    assert "Press Ctrl-C to stop." in out and "zmractl serve: stopped" in out


def test_json_output_gives_the_url_and_port():
    process = subprocess.Popen([ZMRACTL, "--json", "--sim", "serve", "--port", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        import json
        line = json.loads(process.stdout.readline())
        assert line["ok"] is True and line["command"] == "serve"
        assert line["url"] == f"http://127.0.0.1:{line['port']}/#token={line['token']}"
    finally:
        process.send_signal(2)
        process.communicate(timeout=30)
    assert process.returncode == 0


def machine_names():
    """This machine's own name and addresses, as another machine may call it."""
    import socket

    addresses = subprocess.run(["hostname", "-I"], capture_output=True, text=True, timeout=10).stdout.split()
    assert addresses, "the machine has no address besides loopback"
    return [socket.gethostname(), *addresses]


@pytest.mark.parametrize("bind", ["0.0.0.0", "::"])
def test_bound_to_every_address_it_answers_for_the_machine_s_own_names(fresh, bind):
    # Requests still travel over loopback; only their Host header names the
    # machine as another machine would.
    server = fresh("--sim", "--bind", bind)
    for name in machine_names():
        host = f"[{name}]" if ":" in name else name
        status, answer, _ = server.get("/api/state", headers={"Host": f"{host}:{server.port}"})
        assert status == 200, (name, answer)
    for host in ("evil.example:{port}", "localhost.evil.example:{port}", "192.0.2.99:{port}"):
        status, answer, _ = server.get("/api/state", headers={"Host": host.format(port=server.port)})
        assert status == 421 and "does not answer for host" in answer["error"]


def test_another_address_is_warned_about(tmp_path):
    # 192.0.2.1 is a documentation address, never one of this machine's, so
    # the server warns and then cannot listen: nothing is opened.
    done = subprocess.run([ZMRACTL, "serve", "--sim", "--bind", "192.0.2.1", "--port", "0"],
                          capture_output=True, text=True, timeout=30)
    assert "warning: listening on 192.0.2.1, which other machines can reach" in done.stderr
    assert "cannot listen on 192.0.2.1" in done.stderr
    assert done.returncode == 3


@pytest.mark.parametrize("args,message", [
    (["--port", "70000"], "70000"),
    (["--timeout", "0"], "outside 0.1 to 600"),
    (["--sim", "11"], "11"),
])
def test_bad_options_are_refused(args, message):
    done = subprocess.run([ZMRACTL, "serve", *args], capture_output=True, text=True, timeout=30)
    assert done.returncode == 2 and message in done.stderr


def test_a_port_in_use_is_reported(served):
    done = subprocess.run([ZMRACTL, "serve", "--sim", "--port", str(served.port)],
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 3 and f"cannot listen on 127.0.0.1 port {served.port}" in done.stderr
