'use strict';
// Page faults and busy answers drawn for a set share of searches, over plain HTTP.

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { API_PREFIX, startTestPortal, postJson } = require('./support/portal');
const { BUSY_MESSAGE } = require('../lib/portal/search-faults');

const RESIDENT = '110105198209234027';
const OTHER_RESIDENT = '110105199001010015';
const DATA = {
  loginRequired: false,
  people: { [RESIDENT]: { kind: 'resident' }, [OTHER_RESIDENT]: { kind: 'resident' } },
};

function api(portal, name, certno) {
  return postJson(`${portal.origin}${API_PREFIX}${name}`, { certno });
}

// What each answer was: "pageFault" (HTTP 502), "busy" (code -1 with the busy message) or "ok".
function kindOf(answer) {
  if (answer.status === 502) return 'pageFault';
  if (answer.status === 200 && answer.json?.code === -1 && answer.json.message === BUSY_MESSAGE) return 'busy';
  assert.deepEqual([answer.status, answer.json?.code], [200, 0], `unexpected answer ${answer.text}`);
  return 'ok';
}

// Searches `count` times in a row; gives what each answer was.
async function searchKinds(portal, count, id = RESIDENT, firstCall = 'queryPsnBaseInfoByCertno') {
  const kinds = [];
  for (let i = 0; i < count; i++) kinds.push(kindOf(await api(portal, firstCall, id)));
  return kinds;
}

function tally(kinds) {
  const counts = { pageFault: 0, busy: 0, ok: 0 };
  for (const kind of kinds) counts[kind] += 1;
  return counts;
}

describe('faults drawn for searches', () => {
  let portal;
  before(async () => {
    portal = await startTestPortal(DATA);
  });
  after(async () => {
    await portal?.stop();
  });
  beforeEach(async () => {
    await portal.control('reset');
  });

  it('faults about the set share of searches, counts them per page and ID number and logs them', async () => {
    const set = await portal.control('settings', { faults: { pageFaultShare: 0.1, busyShare: 0.05, seed: 7 } });
    assert.equal(set.status, 200);
    const resident = await searchKinds(portal, 300, RESIDENT);
    const other = await searchKinds(portal, 300, OTHER_RESIDENT);
    const counts = tally([...resident, ...other]);
    // 600 draws: within about three standard deviations of the shares.
    assert.ok(counts.pageFault >= 38 && counts.pageFault <= 82, `page faults ${counts.pageFault}`);
    assert.ok(counts.busy >= 15 && counts.busy <= 45, `busy answers ${counts.busy}`);

    const faults = await portal.view('faults');
    assert.deepEqual([faults.pageFaultShare, faults.busyShare, faults.seed], [0.1, 0.05, 7]);
    for (const kind of ['pageFault', 'busy']) {
      assert.deepEqual(faults[kind], {
        payment: { [RESIDENT]: tally(resident)[kind], [OTHER_RESIDENT]: tally(other)[kind] },
        unit: {},
      });
    }
    // A faulted search is still a search.
    assert.deepEqual(await portal.view('counters'), { payment: { [RESIDENT]: 300, [OTHER_RESIDENT]: 300 }, unit: {} });
    const logged = (await portal.view('requests')).map((r) => r.fault ?? 'ok');
    assert.deepEqual(logged, [...resident, ...other]);
  });

  it('draws the same faults again from the same seed, and others from another seed', async () => {
    const settings = { pageFaultShare: 0.3, busyShare: 0.3, seed: 11 };
    await portal.control('settings', { faults: settings });
    const first = await searchKinds(portal, 40);
    await portal.control('settings', { faults: settings });
    assert.deepEqual(await searchKinds(portal, 40), first);
    await portal.control('settings', { faults: { ...settings, seed: 12 } });
    assert.notDeepEqual(await searchKinds(portal, 40), first);
  });

  it('faults only the first call of a search, on either page, and the rest of the search answers', async () => {
    const cases = [
      [{ pageFaultShare: 1 }, 'pageFault'],
      [{ busyShare: 1 }, 'busy'],
    ];
    for (const [settings, kind] of cases) {
      await portal.control('reset');
      await portal.control('settings', { faults: settings });
      for (const first of ['queryPsnBaseInfoByCertno', 'queryPsnBasInfo']) {
        assert.deepEqual(await searchKinds(portal, 3, RESIDENT, first), [kind, kind, kind], `${kind} on ${first}`);
      }
      for (const later of ['terms/queryUrbmiClctDetl', 'queryInsPsnList', 'terms/getPerMedTreatInfo']) {
        assert.equal(kindOf(await api(portal, later, RESIDENT)), 'ok', `${kind}: ${later}`);
      }
      const faults = await portal.view('faults');
      assert.deepEqual(faults[kind], { payment: { [RESIDENT]: 3 }, unit: { [RESIDENT]: 3 } });
    }
  });

  it('keeps the scenario delay for a faulted answer', async () => {
    await portal.control('scenarios', {
      [RESIDENT]: { responses: { queryPsnBaseInfoByCertno: { delayMs: 300 } } },
    });
    await portal.control('settings', { faults: { pageFaultShare: 1 } });
    const started = Date.now();
    assert.equal(kindOf(await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT)), 'pageFault');
    assert.ok(Date.now() - started >= 290);
  });

  it('draws nothing for a search refused because the login ended', async () => {
    await portal.control('login', { required: true, loggedIn: true });
    await portal.control('login', { expireAfterSearches: 1 });
    await portal.control('settings', { faults: { pageFaultShare: 1 } });
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT)).status, 502);
    assert.equal((await api(portal, 'queryPsnBaseInfoByCertno', RESIDENT)).status, 401);
    assert.deepEqual((await portal.view('faults')).pageFault.payment, { [RESIDENT]: 1 });
  });

  it('refuses wrong settings naming the field, turns the faults off with null, and a reset clears them', async () => {
    const mistakes = [
      [{ pageFaultShare: 1.5 }, /faults\.pageFaultShare must be a number from 0 to 1/],
      [{ busyShare: '0.1' }, /faults\.busyShare must be a number from 0 to 1/],
      [{ pageFaultShare: 0.6, busyShare: 0.5 }, /together must not exceed 1/],
      [{ seed: 1.5 }, /faults\.seed must be a whole number/],
      [{ share: 0.1 }, /faults\.share is not a known field/],
      [[0.1], /faults must be an object or null/],
    ];
    for (const [faults, message] of mistakes) {
      const res = await portal.control('settings', { faults });
      assert.equal(res.status, 400, JSON.stringify(faults));
      assert.match(res.json.message, message);
    }
    assert.deepEqual(await searchKinds(portal, 5), ['ok', 'ok', 'ok', 'ok', 'ok'], 'refused settings take no effect');

    await portal.control('settings', { faults: { pageFaultShare: 1 } });
    assert.deepEqual(await searchKinds(portal, 1), ['pageFault']);
    await portal.control('settings', { faults: null });
    assert.deepEqual(await searchKinds(portal, 1), ['ok']);

    await portal.control('settings', { faults: { busyShare: 1 } });
    assert.deepEqual(await searchKinds(portal, 1), ['busy']);
    await portal.control('reset');
    assert.deepEqual(await searchKinds(portal, 1), ['ok']);
    assert.deepEqual(await portal.view('faults'), {
      pageFaultShare: 0,
      busyShare: 0,
      seed: 1,
      pageFault: { payment: {}, unit: {} },
      busy: { payment: {}, unit: {} },
    });
  });
});
