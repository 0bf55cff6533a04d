'use strict';
// What the portal API answers for one person: the JSON bodies the pages render, with the
// scenario's per-response changes (status, code, message, raw body, delay, no answer).

const DEFAULTS = {
  resident: {
    identity: '城乡居民',
    scheme: '城乡居民基本医疗保险',
    insutype: '390',
    cells: 15,
    unit: '幸福街道社区居民委员会',
  },
  employee: {
    identity: '在职职工',
    scheme: '职工基本医疗保险',
    insutype: '310',
    cells: 8,
    unit: '本市青禾信息技术有限公司',
  },
};
const UNKNOWN_MESSAGE = '未查询到该人员的参保信息';
const DEFAULT_PAID_AT = '2026-01-05 10:22:31';

// Column titles of the payment table. The employee layout has 8 columns; every other
// number of columns takes the first columns of the wide layout, widened with extra ones.
const EIGHT_COLUMNS = [
  '序号',
  '险种类型',
  '缴费年度',
  '缴费类型',
  '缴费基数',
  '应缴金额',
  '实缴金额',
  '到账时间',
];
const WIDE_COLUMNS = [
  '序号',
  '证件号码',
  '姓名',
  '险种类型',
  '缴费年度',
  '费款所属期',
  '缴费类型',
  '缴费基数',
  '单位应缴',
  '个人应缴',
  '财政补助',
  '实缴金额',
  '缴费状态',
  '征收机构',
  '到账时间',
];
const UNIT_COLUMNS = ['序号', '险种类型', '参保状态', '参保日期', '参保地', '参保单位', '个人编号'];

function genderOf(id) {
  const digit = Number(id.length === 18 ? id[16] : id[id.length - 1]);
  return Number.isNaN(digit) ? '' : digit % 2 === 1 ? '男' : '女';
}

function birthDateOf(id) {
  if (!/^\d{17}[\dX]$/i.test(id)) return '';
  return `${id.slice(6, 10)}-${id.slice(10, 12)}-${id.slice(12, 14)}`;
}

// Everything about the person with the scenario's values over the defaults of its kind.
function personOf(id, scenario) {
  const kind = scenario.kind || 'resident';
  const base = DEFAULTS[kind] || DEFAULTS.resident;
  return {
    kind,
    id,
    name: scenario.name ?? '测试人员',
    gender: genderOf(id),
    birthDate: birthDateOf(id),
    place: scenario.place ?? '本市市本级',
    status: scenario.status ?? '正常参保',
    identity: scenario.identity ?? base.identity,
    insutype: base.insutype,
    scheme: scenario.payment?.scheme ?? base.scheme,
    unit: { name: base.unit, tables: 2, rows: 1, ...scenario.unit },
    payment:
      scenario.payment === null
        ? null
        : { cells: base.cells, rows: 2, scheme: base.scheme, paidAt: DEFAULT_PAID_AT, ...scenario.payment },
  };
}

function yearsEarlier(dateTime, years) {
  const year = Number(dateTime.slice(0, 4));
  return Number.isNaN(year) ? dateTime : `${year - years}${dateTime.slice(4)}`;
}

function paymentColumns(cells) {
  if (cells === 8) return EIGHT_COLUMNS;
  const columns = WIDE_COLUMNS.slice(0, cells);
  for (let i = columns.length; i < cells; i++) columns.push(`备注${i - WIDE_COLUMNS.length + 1}`);
  return columns;
}

function paymentCell(title, person, scheme, paidAt, rowIndex) {
  switch (title) {
    case '序号':
      return String(rowIndex + 1);
    case '证件号码':
      return person.id;
    case '姓名':
      return person.name;
    case '险种类型':
      return scheme;
    case '缴费年度':
      return paidAt.slice(0, 4);
    case '费款所属期':
      return paidAt.slice(0, 4) + '01';
    case '到账时间':
      return paidAt;
    case '缴费类型':
      return '正常缴费';
    case '缴费状态':
      return '已到账';
    case '征收机构':
      return '国家税务总局本市税务局';
    case '缴费基数':
      return '4200.00';
    case '财政补助':
      return person.kind === 'employee' ? '0.00' : '670.00';
    default:
      return title.startsWith('备注') ? '' : '380.00';
  }
}

function paymentRows(person, payment, scheme, paidAt) {
  const columns = paymentColumns(payment.cells);
  const rows = [];
  for (let r = 0; r < payment.rows; r++) {
    const rowPaidAt = yearsEarlier(paidAt, r);
    rows.push(columns.map((title) => paymentCell(title, person, scheme, rowPaidAt, r)));
  }
  return { columns, rows };
}

// The panes of the payment page: the payment table, and before it a hidden pane with a
// different table when the scenario asks for one (a reader of the wrong pane shows up).
function paymentPanes(person, scenario) {
  const payment = person.payment;
  if (!payment) return [{ title: '缴费信息', hidden: false, form: 'plain', columns: [], rows: [] }];
  const form = payment.form || (payment.cells >= 15 ? 'scrolling' : 'plain');
  const panes = [
    {
      title: '缴费信息',
      hidden: false,
      form,
      ...paymentRows(person, payment, payment.scheme, payment.paidAt),
    },
  ];
  if (scenario.allPanesHidden) panes[0].hidden = true;
  if (scenario.hiddenFirstPane) {
    const decoy = { ...payment, rows: Math.max(payment.rows, 2) };
    panes.unshift({
      title: '历史缴费',
      hidden: true,
      form,
      ...paymentRows(person, decoy, '隐藏页签中的险种', '2000-01-01 00:00:00'),
    });
  }
  return panes;
}

function unitList(person) {
  const unit = person.unit;
  const rows = [];
  for (let r = 0; r < unit.rows; r++) {
    rows.push([
      String(r + 1),
      person.scheme,
      r === 0 ? '正常参保' : '暂停参保',
      yearsEarlier('2019-01-01', r),
      person.place,
      unit.name,
      `P${person.id.slice(-8)}`,
    ]);
  }
  return { showHeader: unit.tables === 2, columns: UNIT_COLUMNS, rows };
}

function dataFor(key, person, scenario) {
  switch (key) {
    case 'queryPsnBaseInfoByCertno':
      return {
        psnName: person.name,
        gend: person.gender,
        certno: person.id,
        brdy: person.birthDate,
        insuAdmdvsName: person.place,
        psnInsuStas: person.status,
        psnIdetType: person.identity,
        insutype: person.insutype,
        // Not the portal's: how late the stand-in's page shows this search's result.
        render: scenario.render || {},
      };
    case 'queryUebmiClctDetl':
    case 'queryUrbmiClctDetl':
      return { panes: paymentPanes(person, scenario) };
    case 'queryPsnBasInfo':
      return {
        psnName: person.name,
        gend: person.gender,
        certno: person.id,
        brdy: person.birthDate,
        insuAdmdvsName: person.place,
      };
    case 'queryInsPsnList':
      return unitList(person);
    case 'getPerMedTreatInfo':
      return { treatStas: '正常享受', insuAdmdvsName: person.place };
    default:
      throw new Error(`no reply for ${key}`);
  }
}

// The default JSON body of one API for one person, before the scenario's changes.
function defaultBody(key, person, scenario) {
  const searchStart = key === 'queryPsnBaseInfoByCertno' || key === 'queryPsnBasInfo';
  if (person.kind === 'unknown' && searchStart) {
    return { code: -1, message: scenario.message ?? UNKNOWN_MESSAGE, data: null };
  }
  return { code: 0, message: '成功', data: dataFor(key, person, scenario) };
}

const STATUS_MESSAGES = { 404: '接口不存在', 500: '系统繁忙，请稍后再试' };

// The reply of one API for one person: { status, body (text), delayMs, noResponse, toasts }.
function replyFor(key, id, scenario) {
  const change = (scenario.responses || {})[key] || {};
  const status = change.status ?? 200;
  let body;
  if (change.body !== undefined) {
    body = change.body;
  } else if (status !== 200 && change.code === undefined && change.message === undefined) {
    body = JSON.stringify({ code: status, message: STATUS_MESSAGES[status] || `HTTP ${status}` });
  } else {
    const json = defaultBody(key, personOf(id, scenario), scenario);
    if (change.code !== undefined) json.code = change.code;
    if (change.message !== undefined) json.message = change.message;
    if (change.padding) json.padding = 'x'.repeat(change.padding);
    body = JSON.stringify(json);
  }
  return {
    status,
    body,
    delayMs: change.delayMs || 0,
    noResponse: change.noResponse === true,
    toasts: change.toasts ?? 1,
  };
}

module.exports = { replyFor };
