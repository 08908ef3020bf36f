// The fields use the page's one input rule: numbers refused with a message beside the field and
// nothing stored, an emptied setting taking its default, names refused when they hide characters
// or run long, typed and imported alike; a long name cut in the table and whole on hover; the
// reset time in 24-hour form.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { withHost, launchBrowser, openPage, waitSaved } from "../support/zerin.mjs";
import { rosterDocument, withOwnTasks } from "../support/roster.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

test("number and name fields take only what the rule takes, and say why otherwise", () =>
  withHost(async (host) => {
    await host.seed(rosterDocument(3));
    const page = await openPage(browser, host);
    await waitSaved(page);
    const before = await host.disk();
    await page.locator('#characterRows tr[data-character-id="c-02"] .name-btn').click();
    const editor = page.locator('tr[data-editor-for="c-02"]');
    const type = async (field, text) => {
      await editor.locator(`input[data-field="${field}"]`).fill(text);
      await editor.locator(`input[data-field="${field}"]`).press("Enter");
    };
    for (const [field, text, message] of [
      ["level", "1.5", "레벨: 소수점 없이 1부터 999까지의 정수로 적으세요."],
      ["level", "0x10", '레벨: "0x10"은(는) 숫자가 아닙니다.'],
      ["itemLevel", "1e3", '아이템 레벨: "1e3"은(는) 숫자가 아닙니다.'],
      ["combatPower", "12", "전투력: 12은(는) 너무 작습니다. 천 단위라면 12K로 적으세요."],
      ["combatPower", "99999999999999999999999", "전투력: 1K부터 9,999,999K까지의 숫자만 적을 수 있습니다."],
      ["name", "Healer\u200B", "캐릭터 이름에 보이지 않는 문자나 글자 방향을 바꾸는 문자가 들어 있습니다."],
      ["name", "가".repeat(41), "캐릭터 이름은 40자까지 적을 수 있습니다 (지금 41자)."],
    ]) {
      await type(field, text);
      await editor.locator(`#err-${field}`).getByText(message, { exact: false }).waitFor();
      assert.equal(await editor.locator(`input[data-field="${field}"]`).inputValue(), text, "the refused text stays to be fixed");
    }
    await type("combatPower", "12K");
    await editor.locator("#err-combatPower").waitFor({ state: "detached" });
    await waitSaved(page);
    const after = await host.disk();
    assert.equal(after.characters[1].combatPower, 12);
    assert.deepEqual({ ...after.characters[1], combatPower: 0 }, { ...before.characters[1], combatPower: 0 }, "nothing refused was stored");

    // Settings: an emptied limit takes its default, never 0; a value out of range is refused beside the field.
    await page.evaluate(() => setView("settings"));
    await page.locator("#limit-transcendence").fill("3");
    await page.locator("#limit-transcendence").press("Enter");
    await waitSaved(page);
    assert.equal((await host.disk()).settings.limits.transcendence, 3);
    await page.locator("#limit-transcendence").fill("");
    await page.locator("#limit-transcendence").press("Enter");
    await waitSaved(page);
    assert.equal(await page.locator("#limit-transcendence").inputValue(), "7");
    assert.equal((await host.disk()).settings.limits.transcendence, 7);
    for (const text of ["abc", "1e309", "3.5", "100"]) {
      await page.locator("#limit-expedition").fill(text);
      await page.locator("#limit-expedition").press("Enter");
      await page.locator("#err-limit-expedition").waitFor();
    }
    assert.equal((await host.disk()).settings.limits.expedition, 7);

    // The reset time in 24-hour form.
    assert.equal(await page.locator("#resetTime").inputValue(), "05:00");
    await page.locator("#resetTime").fill("21:30");
    await page.locator("#resetTime").press("Enter");
    await waitSaved(page);
    const rule = (await host.disk()).settings.weeklyReset;
    assert.deepEqual([rule.hour, rule.minute], [21, 30]);
    assert.equal(await page.locator("#resetTime").inputValue(), "21:30");

    // A new character's name follows the same rule.
    await page.evaluate(() => setView("characters"));
    await page.locator("#addCharacterBtn").click();
    const row = page.locator("#onboardingCharacterRows tr").nth(0);
    await row.locator(".ob-name").fill("\u202Erelaeh");
    await row.locator(".ob-server").selectOption("시엘");
    await page.locator("#onboardingSave").click();
    await page.locator("#onboardingError").getByText("보이지 않는 문자나 글자 방향을 바꾸는 문자", { exact: false }).waitFor();
    assert.deepEqual(page.errors, []);
  }));

test("passing through fields leaves stored values alone, even ones the rule would refuse now", () =>
  withHost(async (host) => {
    const doc = rosterDocument(3);
    Object.assign(doc.characters[2], { name: "x".repeat(45), level: 0, combatPower: 123.4567 });
    await host.seed(doc);
    const page = await openPage(browser, host);
    await waitSaved(page);
    const before = await host.diskText();
    await page.locator('#characterRows tr[data-character-id="c-03"] .name-btn').click();
    const editor = page.locator('tr[data-editor-for="c-03"]');
    for (const field of ["name", "level", "combatPower"]) {
      await editor.locator(`input[data-field="${field}"]`).focus();
      await page.keyboard.press("Tab");
    }
    assert.equal(await editor.locator(".field-error").count(), 0);
    await page.keyboard.press("Escape");
    await editor.waitFor({ state: "detached" });
    await waitSaved(page);
    assert.equal(await host.diskText(), before);
  }));

test("a long name is cut in the table with the whole name on hover, and does not move the columns", () =>
  withHost(async (host) => {
    const doc = rosterDocument(3);
    doc.characters[1].name = "가나다라마바사아자차".repeat(4);
    await host.seed(doc);
    const page = await openPage(browser, host);
    const name = page.locator('#characterRows tr[data-character-id="c-02"] .name-text');
    assert.equal(await name.getAttribute("title"), doc.characters[1].name);
    assert.ok(await name.evaluate((e) => e.scrollWidth > e.clientWidth), "cut with an ellipsis");
    const deva = await page.locator('#characterRows tr[data-character-id="c-02"] .deva-btn').boundingBox();
    assert.ok(deva.x + deva.width <= 1054, `the deva pass column is in view at 1054 wide (${deva.x + deva.width})`);
  }));

test("at 480 wide every counter and own task of a character is in reach without sideways scrolling", () =>
  withHost(async (host) => {
    await host.seed(withOwnTasks(rosterDocument(5), { chosen: 5 }));
    const page = await openPage(browser, host, { width: 480, height: 900 });
    const boxes = await page.locator('#characterRows tr[data-character-id="c-03"] .ctr, #characterRows tr[data-character-id="c-03"] .deva-btn')
      .evaluateAll((els) => els.map((e) => e.getBoundingClientRect()).map((r) => [r.left, r.right]));
    assert.equal(boxes.length, 7 + 2 + 1);
    for (const [left, right] of boxes) assert.ok(left >= 0 && right <= 480, `${left}–${right} within 480`);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 480, "no sideways scrolling");
  }));
