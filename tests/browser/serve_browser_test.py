#!/usr/bin/python3
"""mpman serve in a real browser: headless Chromium driven by Selenium.

    serve_browser_test.py --mpman PATH [--work DIR] [--screenshots DIR]

Starts `mpman --port sim:WORK/player.img serve` with its own TMPDIR, opens the address it
prints (the token moves into the cookie), and does what a user does: uploads two files
through the file input and sees the rows and the figures change, downloads a row and compares
its bytes, deletes a row after its confirmation, cancels a 25 MB upload and sees the table
unchanged, closes a page in the middle of an upload and sees the job cancelled on the other,
opens the memory map. Ctrl-C then stops the server: exit status 0, its temporary folder gone,
and `mpman ls` shows the player as the page left it.

Then, on a second player, the page's layout at phone, tablet and desktop sizes (no sideways
scroll, every row's actions on screen and not covered), and two pages at once: while page A's
upload runs, page B can start nothing, and when it ends B tells A's outcome once, in its one
status area, and can start jobs again.

With --screenshots, the page is saved there at three moments (upload in progress, the table,
the map) and at each of the four sizes, for the documentation.
"""

import argparse
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

TIMEOUT = 60


# The servers this run started, ended when it fails, so that none is left behind.
SERVERS = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    for server in SERVERS:
        if server.poll() is None:
            server.kill()
    sys.exit(1)


def pattern(size, seed):
    """Bytes that differ from block to block, so that a misplaced block shows."""
    block = bytes((i * 7 + seed) & 0xFF for i in range(8192))
    out = bytearray()
    n = 0
    while len(out) < size:
        out += hashlib.sha256(block + n.to_bytes(4, "little")).digest() * 256
        n += 1
    return bytes(out[:size])


def start_browser(downloads, profile):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        fail("chromium and chromedriver must be on PATH (scripts/install-deps.sh installs them)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    # This machine's network is closed: whatever Chromium would fetch on its own must not be
    # tried, or it hangs.
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--window-size=1100,1000"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1,
    })
    driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


class Page:
    def __init__(self, driver):
        self.d = driver

    def wait(self, what, condition, timeout=TIMEOUT):
        try:
            return WebDriverWait(self.d, timeout, poll_frequency=0.05).until(lambda d: condition())
        except TimeoutException:
            fail("waited in vain for " + what + "; the page says: " + self.text("message") + " | " + self.text("preflight") +
                 " | " + self.text("job"))

    def text(self, element_id):
        return self.d.find_element(By.ID, element_id).text

    def rows(self):
        """The table as (row, name, size) of each file, read in one go (it is redrawn whole)."""
        return [tuple(r) for r in self.d.execute_script(
            "return Array.from(document.querySelectorAll('#entries tr[data-row]'), tr => "
            "[Number(tr.dataset.row), tr.cells[3].textContent, tr.cells[4].textContent]);")]

    def select(self, rows):
        self.d.execute_script(
            "document.querySelectorAll('#entries tr[data-row]').forEach(tr => {"
            " const box = tr.querySelector('input.select');"
            " if (box.checked !== arguments[0].includes(Number(tr.dataset.row))) box.click(); });", rows)

    def choose(self, paths):
        self.d.find_element(By.ID, "files-input").send_keys("\n".join(paths))
        self.wait("the pre-flight", lambda: self.text("preflight") != "")

    def click(self, element_id):
        self.wait(element_id + " to be enabled", lambda: self.d.find_element(By.ID, element_id).is_enabled())
        self.d.find_element(By.ID, element_id).click()

    def job_idle(self):
        return self.d.execute_script("return !job || !job.running;")

    def job_fraction(self):
        return self.d.execute_script(
            "return job && job.running && job.phase === 'transferring' ? job.fraction : -1;")

    def shoot(self, folder, name):
        if folder:
            self.d.save_screenshot(os.path.join(folder, name))


# Width and height of the screens the page must fit: two phones, a tablet, a laptop.
SIZES = [(360, 740), (390, 844), (768, 1024), (1280, 800)]


def start_server(mpman, work, image, serve_tmp):
    env = dict(os.environ, TMPDIR=serve_tmp)
    server = subprocess.Popen([mpman, "--port", "sim:" + image, "serve"], cwd=work, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    SERVERS.append(server)
    line = server.stdout.readline()
    if " is at http://127.0.0.1:" not in line:
        server.kill()
        fail("mpman serve printed no address: " + line + server.stderr.read())
    url = line.split(" is at ")[1].split(" ")[0]
    if "?token=" not in url:
        fail("the address carries no token: " + url)
    return server, url


def stop_server(server, serve_tmp):
    server.send_signal(signal.SIGINT)
    try:
        status = server.wait(timeout=30)
    except subprocess.TimeoutExpired:
        server.kill()
        fail("mpman serve did not stop on Ctrl-C")
    if status != 0:
        fail("mpman serve ended with %d: %s" % (status, server.stderr.read()))
    if os.listdir(serve_tmp):
        fail("mpman serve left %r in its temporary folder" % os.listdir(serve_tmp))


def check_layout(driver, page, width, height, screenshots):
    """At width x height: nothing wider than the screen, and each row's actions on it."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "screenWidth": width, "screenHeight": height,
        "deviceScaleFactor": 1, "mobile": width < 700})
    page.wait("the screen of %dx%d" % (width, height),
              lambda: driver.execute_script("return screen.width;") == width)
    where = "at %dx%d: " % (width, height)
    # A phone's browser widens its viewport to a page wider than the screen, so the page must
    # leave it at the screen's width as well as not scroll within it.
    wide = driver.execute_script(
        "return [document.documentElement.scrollWidth, document.body.scrollWidth, window.innerWidth];")
    if max(wide[0], wide[1]) > wide[2] or wide[2] != width:
        fail(where + "the page is wider than the screen: scrollWidth %d, %d; innerWidth %d" % tuple(wide))
    # Every control a row offers: scrolled to, it lies within the screen's width and is what a
    # tap at its centre reaches.
    problems = driver.execute_script("""
        const out = [];
        const rows = document.querySelectorAll('#entries tr[data-row]');
        if (!rows.length) out.push('no rows');
        for (const tr of rows) {
          for (const control of tr.querySelectorAll('input.select, button')) {
            control.scrollIntoView({block: 'center', inline: 'nearest'});
            const r = control.getBoundingClientRect();
            const x = r.left + r.width / 2, y = r.top + r.height / 2;
            const hit = document.elementFromPoint(x, y);
            if (r.width < 1 || r.height < 1) out.push('row ' + tr.dataset.row + ': ' + control.className + ' is not shown');
            else if (r.left < 0 || r.right > window.innerWidth) out.push('row ' + tr.dataset.row + ': ' + control.className + ' is off the screen');
            else if (hit !== control) out.push('row ' + tr.dataset.row + ': ' + control.className + ' is covered');
          }
        }
        window.scrollTo(0, 0);
        return out;""")
    if problems:
        fail(where + "; ".join(problems))
    # The files as they show at this size: the table, or its cards.
    driver.execute_script("document.getElementById('files-table').scrollIntoView({block: 'start'});")
    page.shoot(screenshots, "serve-%d.png" % width)
    driver.execute_script("window.scrollTo(0, 0);")


def layout_and_two_pages(args, work, files, paths):
    """A second player: the layout at four sizes, then two pages and one job."""
    serve_tmp = os.path.join(work, "tmp2")
    profile = os.path.join(work, "profile2")
    downloads = os.path.join(work, "downloads2")
    for folder in (serve_tmp, profile, downloads):
        os.makedirs(folder)
    long_name = os.path.join(work, "A rather long name, as phones give their recordings 2027-01-03.mp3")
    with open(long_name, "wb") as f:
        f.write(files["song.mp3"])
    server, url = start_server(args.mpman, work, os.path.join(work, "second.img"), serve_tmp)
    driver = start_browser(downloads, profile)
    try:
        page = Page(driver)
        driver.get(url)
        page.wait("the figures", lambda: "Avail.:" in page.text("figures"))
        page.choose([paths["intro.mp3"], long_name, paths["notes.txt"]])
        page.click("upload-button")
        page.wait("three rows", lambda: len(page.rows()) == 3)
        page.wait("the job to end", page.job_idle)
        for width, height in SIZES:
            check_layout(driver, page, width, height, args.screenshots)
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

        # Page A starts the 25 MB upload; page B, open beside it, can start nothing meanwhile.
        a = driver.current_window_handle
        driver.switch_to.new_window("tab")
        b = driver.current_window_handle
        driver.get(url)
        page.wait("page B's table", lambda: len(page.rows()) == 3)
        driver.switch_to.window(a)
        page.choose([paths["big.mp3"]])
        page.click("upload-button")
        page.wait("page A's transfer", lambda: page.job_fraction() > 0.02)
        driver.switch_to.window(b)
        controls = ["refresh-button", "check-button", "map-button", "recover-button", "init-button"]
        page.wait("page B to hear of A's job", lambda: driver.execute_script("return !!(job && job.running);"))
        enabled = driver.execute_script(
            "return arguments[0].filter(id => !document.getElementById(id).disabled)"
            ".concat(Array.from(document.querySelectorAll('#entries button')).filter(b => !b.disabled)"
            ".map(b => b.className));", controls)
        if enabled:
            fail("page B leaves these enabled during page A's upload: %r" % enabled)
        if "Upload" not in page.text("job"):
            fail("page B's status during A's upload says: " + page.text("job"))
        # A's outcome, told on B once, in its one status area, and B's controls back.
        page.wait("A's upload to end on B", lambda: driver.execute_script(
            "return !!(job && !job.running && job.outcome === 'done');"), timeout=120)
        message = page.text("message")
        if not message.startswith("stored 1 file"):
            fail("page B tells A's outcome as: " + page.text("job") + " | " + message)
        if page.text("job") != "Upload: done":
            fail("page B's status line after A's upload: " + page.text("job"))
        body = driver.execute_script("return document.body.innerText;")
        if body.count(message) != 1:
            fail("page B tells A's outcome %d times" % body.count(message))
        colour = driver.execute_script(
            "return getComputedStyle(document.getElementById('message')).color;")
        if colour != "rgb(31, 122, 58)":
            fail("a job done is told in %s, not in the colour of done" % colour)
        page.wait("page B's controls back", lambda: driver.execute_script(
            "return arguments[0].every(id => !document.getElementById(id).disabled);", controls))
        page.wait("page B's table after A's upload", lambda: len(page.rows()) == 4)
        # A refusal on B replaces the story, in the colour of failure.
        driver.find_element(By.CSS_SELECTOR, "#entries tr[data-row='1'] .rename-button").click()
        box = driver.find_element(By.CSS_SELECTOR, "#entries input.rename")
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys("songs/one.mp3", Keys.ENTER)
        page.wait("the refusal", lambda: page.text("job") == "Rename: refused")
        if "songs/one.mp3" not in page.text("message") or \
                "stored 1 file" in driver.execute_script("return document.body.innerText;"):
            fail("a refusal after an outcome does not replace it: " + page.text("message"))
        colour = driver.execute_script(
            "return getComputedStyle(document.getElementById('message')).color;")
        if colour != "rgb(179, 38, 30)":
            fail("a refusal is told in %s, not in the colour of failure" % colour)
    finally:
        driver.quit()
    stop_server(server, serve_tmp)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mpman", required=True)
    parser.add_argument("--work")
    parser.add_argument("--screenshots")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="mpman-browser-")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    serve_tmp = os.path.join(work, "tmp")
    downloads = os.path.join(work, "downloads")
    profile = os.path.join(work, "profile")
    for folder in (serve_tmp, downloads, profile):
        os.makedirs(folder)
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)

    files = {
        "intro.mp3": pattern(300000, 1),
        "notes.txt": pattern(12345, 2),
        "song.mp3": pattern(900000, 3),
        "big.mp3": pattern(25 * 1000 * 1000, 4),
    }
    paths = {}
    for name, data in files.items():
        paths[name] = os.path.join(work, name)
        with open(paths[name], "wb") as f:
            f.write(data)

    image = os.path.join(work, "player.img")
    env = dict(os.environ, TMPDIR=serve_tmp)
    server = subprocess.Popen([args.mpman, "--port", "sim:" + image, "serve"], cwd=work, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    SERVERS.append(server)
    line = server.stdout.readline()
    if " is at http://127.0.0.1:" not in line:
        server.kill()
        fail("mpman serve printed no address: " + line + server.stderr.read())
    url = line.split(" is at ")[1].split(" ")[0]
    if "?token=" not in url:
        fail("the address carries no token: " + url)

    driver = start_browser(downloads, profile)
    try:
        page = Page(driver)
        driver.get(url)
        # The token went into the cookie, and out of the address.
        page.wait("the redirect to /", lambda: driver.current_url.endswith(":" + url.split(":")[2].split("/")[0] + "/"))
        page.wait("the figures", lambda: "Avail.:" in page.text("figures"))
        if page.rows():
            fail("a fresh player shows rows: %r" % page.rows())
        fresh_figures = page.text("figures")

        # Two files through the file input: the pre-flight, the upload, the rows and figures.
        page.choose([paths["intro.mp3"], paths["notes.txt"]])
        if not page.text("preflight").startswith("Fits:"):
            fail("the pre-flight of two small files: " + page.text("preflight"))
        page.click("upload-button")
        page.wait("two rows", lambda: len(page.rows()) == 2)
        if [r[1] for r in page.rows()] != ["intro.mp3", "notes.txt"]:
            fail("the rows after the upload: %r" % page.rows())
        if page.rows()[0][2] != "300,000" or page.rows()[1][2] != "12,345":
            fail("the sizes after the upload: %r" % page.rows())
        page.wait("the figures to change", lambda: page.text("figures") != fresh_figures)
        page.wait("the upload's message", lambda: page.text("message").startswith("stored 2 files"))

        # One row back through the browser's own download, byte for byte.
        page.select([2])
        page.click("download-button")
        target = os.path.join(downloads, "notes.txt")
        page.wait("the download", lambda: os.path.exists(target) and os.path.getsize(target) == len(files["notes.txt"]))
        with open(target, "rb") as f:
            if f.read() != files["notes.txt"]:
                fail("the downloaded notes.txt differs from the uploaded one")

        # A third file, then delete it after the confirmation that names it.
        page.choose([paths["song.mp3"]])
        page.click("upload-button")
        page.wait("three rows", lambda: len(page.rows()) == 3)
        page.wait("the job to end", page.job_idle)
        page.select([])
        page.shoot(args.screenshots, "serve-table.png")
        page.select([3])
        page.click("delete-button")
        alert = driver.switch_to.alert
        if alert.text != "Delete 1 file from the player: song.mp3?":
            fail("the confirmation says: " + alert.text)
        alert.accept()
        page.wait("the row to go", lambda: [r[1] for r in page.rows()] == ["intro.mp3", "notes.txt"])

        # mpman changes the order while the page shows the old one: the delete of the row the
        # user picked is refused, nothing goes, and the page shows the player as it now is.
        swapped = subprocess.run([args.mpman, "-q", "--port", "sim:" + image, "order", "2", "1"],
                                 cwd=work, capture_output=True, text=True)
        if swapped.returncode != 0:
            fail("mpman order beside serve: " + swapped.stderr)
        page.select([1])
        page.click("delete-button")
        alert = driver.switch_to.alert
        if alert.text != "Delete 1 file from the player: intro.mp3?":
            fail("the confirmation says: " + alert.text)
        alert.accept()
        page.wait("the refusal of a changed row",
                  lambda: page.text("message").startswith("the player changed since the page read it"))
        page.wait("the table read again", lambda: [r[1] for r in page.rows()] == ["notes.txt", "intro.mp3"])
        if page.text("job") != "Delete: refused":
            fail("the status after a changed row: " + page.text("job"))
        before = page.rows()

        # 25 MB, cancelled while the player takes it: the table stays as it was.
        page.choose([paths["big.mp3"]])
        page.click("upload-button")
        page.wait("the transfer to the player", lambda: page.job_fraction() > 0.05)
        page.wait("the rate and the time left", lambda: "left" in page.text("job-figures"))
        page.shoot(args.screenshots, "serve-upload.png")
        page.click("cancel-button")
        page.wait("the cancel", lambda: "cancelled" in page.text("message"))
        page.wait("the job to end", page.job_idle)
        if page.rows() != before:
            fail("a cancelled upload changed the table: %r" % page.rows())

        # A second page starts the 25 MB upload and is closed in the middle: the first page
        # sees the job cancelled, and the table stays as it was.
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get(url)
        page.wait("the second page's table", lambda: page.rows() == before)
        page.choose([paths["big.mp3"]])
        page.click("upload-button")
        page.wait("the second page's transfer", lambda: page.job_fraction() > 0.05)
        driver.close()
        driver.switch_to.window(first)
        page.wait("the job of the closed page to be cancelled",
                  lambda: driver.execute_script("return job && !job.running && job.outcome === 'cancelled';"))
        if page.rows() != before:
            fail("a page closed mid-upload changed the table: %r" % page.rows())

        # The memory map, with its legend.
        page.click("map-button")
        page.wait("the map", lambda: driver.execute_script(
            "const i = document.getElementById('map-image'); return i && i.complete && i.naturalWidth > 0;"))
        driver.execute_script("document.getElementById('map-image').scrollIntoView({block: 'center'});")
        page.shoot(args.screenshots, "serve-map.png")
    finally:
        driver.quit()

    server.send_signal(signal.SIGINT)
    try:
        status = server.wait(timeout=30)
    except subprocess.TimeoutExpired:
        server.kill()
        fail("mpman serve did not stop on Ctrl-C")
    if status != 0:
        fail("mpman serve ended with %d: %s" % (status, server.stderr.read()))
    if os.listdir(serve_tmp):
        fail("mpman serve left %r in its temporary folder" % os.listdir(serve_tmp))
    listing = subprocess.run([args.mpman, "--port", "sim:" + image, "ls", "--json"], cwd=work,
                             capture_output=True, text=True)
    if listing.returncode != 0 or '"name": "intro.mp3"' not in listing.stdout \
            or '"name": "notes.txt"' not in listing.stdout or '"file_count": 2' not in listing.stdout:
        fail("mpman ls after serve: " + listing.stdout + listing.stderr)

    layout_and_two_pages(args, work, files, paths)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    print("mpman serve in Chromium: every step passed")


if __name__ == "__main__":
    try:
        main()
    finally:
        # Whatever ended the run (an exception of the driver too), no server outlives it.
        for started in SERVERS:
            if started.poll() is None:
                started.kill()
