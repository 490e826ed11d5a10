#!/usr/bin/python3
"""mpman serve in a real browser: headless Chromium driven by Selenium.

    serve_browser_test.py --mpman PATH [--work DIR] [--screenshots DIR]

Starts `mpman --port sim:WORK/player.img serve` with its own TMPDIR, opens the address it
prints (the token moves into the cookie), and does what a user does: uploads two files
through the file input and sees the rows and the figures change, downloads a row and compares
its bytes, deletes a row after its confirmation, cancels a 25 MB upload and sees the table
unchanged, closes a page in the middle of an upload and sees the job cancelled on the other,
opens the memory map. Ctrl-C then stops the server: exit status 0, its temporary folder gone,
and `mpman ls` shows the player as the page left it. With --screenshots, the page is saved
there at three moments (upload in progress, the table, the map) for the README.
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
from selenium.webdriver.support.ui import WebDriverWait

TIMEOUT = 60


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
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
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    print("mpman serve in Chromium: every step passed")


if __name__ == "__main__":
    main()
