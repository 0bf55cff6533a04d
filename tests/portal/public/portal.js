/* The stand-in portal's single-page application: login view, layout with side menu and
   two app-main containers, welcome view, payment query page, personal insurance page. */
(function () {
  'use strict';

  var API_PREFIX = '/hsa-local/api/hsa-pss-grs/web/grs/';
  var AUTH_PREFIX = '/hsa-local/api/auth/';
  var ID_PATTERN = /^(\d{15}|\d{17}[\dXx])$/;
  var DETAIL_PATHS = { 310: 'terms/queryUebmiClctDetl', 390: 'terms/queryUrbmiClctDetl' };
  var ROUTES = ['/Home', '/login', '/grs/paymentQuery', '/grs/personalInfo'];
  // Breadcrumb texts; none equals a menu text, so a menu text finds only its menu entry.
  var TITLES = {
    '/Home': '首页',
    '/grs/paymentQuery': '个人信息查询服务 / 参保缴费查询',
    '/grs/personalInfo': '个人信息查询服务 / 个人参保信息',
  };

  var session = Vue.observable({ loggedIn: false, toastDurationMs: 3000, pages: {}, elementFaults: {} });

  // Elements that a test has the page render anew (a new node that looks and works the same,
  // as when Vue renders a part of the page again while it settles) or remove for good, right
  // after a lookup came upon them for the n-th time (settings "elementFaults"). A lookup comes
  // upon an element when it matches the element or an element inside it: the program's lookups
  // then walk up from the match through parentElement, to pass over elements inside a container
  // that is fading out, and the first such read in a script run counts (nothing else on these
  // pages reads parentElement of these elements). The change is made in Vue's next render, a
  // microtask after the lookup's script, so the lookup finds the old node and what the program
  // does with it next meets it gone. Each fault happens once in a document; the page reports it
  // to the stand-in, which then no longer hands it out.
  var FAULTABLE = [
    'menuToggle',
    'menuGroup',
    'paymentMenuEntry',
    'personalMenuEntry',
    'loginMobileField',
    'resetButton',
    'idField',
    'searchButton',
    'toastCloseButton',
  ];
  var rendering = Vue.observable({ generation: {}, removed: {} });
  FAULTABLE.forEach(function (name) {
    Vue.set(rendering.generation, name, 0);
    Vue.set(rendering.removed, name, false);
  });
  var lookupsOf = {};
  var countedThisRun = {};
  var faultsMade = {};

  function reportFault(name) {
    try {
      // Synchronous, so that the stand-in knows of the fault before the lookup's answer.
      var xhr = new XMLHttpRequest();
      xhr.open('POST', '/__control/fault-made', false);
      xhr.setRequestHeader('Content-Type', 'application/json');
      xhr.send(JSON.stringify({ element: name }));
    } catch (err) {
      // The fault is made all the same; only the stand-in's record of it is missing.
    }
  }

  // A lookup came upon an element of that name: makes the element's fault when this is the
  // lookup it waits for. `change(removed)` renders the element anew or without it.
  function cameUpon(name, change) {
    var fault = session.elementFaults && session.elementFaults[name];
    if (!fault || faultsMade[name] || countedThisRun[name]) return;
    countedThisRun[name] = true;
    queueMicrotask(function () {
      countedThisRun[name] = false;
    });
    lookupsOf[name] = (lookupsOf[name] || 0) + 1;
    if (lookupsOf[name] !== fault.atLookup) return;
    faultsMade[name] = true;
    reportFault(name);
    change(fault.fault === 'removed');
  }

  var PARENT_ELEMENT = Object.getOwnPropertyDescriptor(Node.prototype, 'parentElement').get;

  function watchLookups(node, name, change) {
    if (!node) return;
    Object.defineProperty(node, 'parentElement', {
      configurable: true,
      get: function () {
        if (this.isConnected) cameUpon(name, change);
        return PARENT_ELEMENT.call(this);
      },
    });
  }

  // Renders a keyed element of the page's templates anew (a new key) or without it.
  function rerender(name) {
    return function (removed) {
      if (removed) rendering.removed[name] = true;
      else rendering.generation[name] += 1;
    };
  }

  // v-faultable="'name'" on an element that a fault may strike (with :key="faultKey('name')"
  // and v-if="faultShown('name')" on it); v-faultable:tag="'name'" watches the first
  // descendant of that tag instead (the <span> of a button's text, the <input> of a field).
  Vue.directive('faultable', {
    inserted: function (el, binding) {
      watchLookups(binding.arg ? el.querySelector(binding.arg) : el, binding.value, rerender(binding.value));
    },
  });

  var faultable = {
    methods: {
      faultKey: function (name) {
        return name + '-' + rendering.generation[name];
      },
      faultShown: function (name) {
        return !rendering.removed[name];
      },
    },
  };

  // Shows the error toast, or as many as the stand-in asks for in one tick (the later ones
  // numbered), which Element lays one over the other.
  function showError(vm, message, count) {
    for (var i = 0; i < (count || 1); i++) {
      var text = i === 0 ? message : message + '（' + (i + 1) + '）';
      watchToastClose(vm.$message.error({ message: text, showClose: true, duration: session.toastDurationMs }));
    }
  }

  // The toast's close button, which Element renders: rendered anew by hiding and showing it
  // again, or removed by hiding it.
  function watchToastClose(toast) {
    watchLookups(toast.$el.querySelector('.el-message__closeBtn'), 'toastCloseButton', function (removed) {
      toast.showClose = false;
      if (!removed) {
        Vue.nextTick(function () {
          toast.showClose = true;
        });
      }
    });
  }

  function postJson(url, payload) {
    return fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json;charset=UTF-8' },
      body: JSON.stringify(payload),
    });
  }

  async function refreshSession() {
    var res = await fetch(AUTH_PREFIX + 'session');
    var json = await res.json();
    session.loggedIn = json.data.loggedIn;
    session.toastDurationMs = json.data.toastDurationMs;
    session.pages = json.data.pages;
    session.elementFaults = json.data.elementFaults;
  }

  // Calls one portal API; failures are shown as error toasts, as the portal's request
  // layer does, and give null. An ended session leads back to the login view.
  async function callApi(vm, path, payload) {
    var res;
    try {
      res = await postJson(API_PREFIX + path, payload);
    } catch (err) {
      showError(vm, '网络异常，请稍后再试');
      return null;
    }
    var text = await res.text();
    var toasts = Number(res.headers.get('X-Standin-Toasts')) || 1;
    var json = null;
    try {
      json = JSON.parse(text);
    } catch (err) {
      json = null;
    }
    if (res.status === 401) {
      showError(vm, (json && json.message) || '登录已失效，请重新登录');
      session.loggedIn = false;
      location.hash = '#/login';
      return null;
    }
    if (res.status !== 200) {
      showError(vm, '请求失败（HTTP ' + res.status + '）', toasts);
      return null;
    }
    if (!json || typeof json !== 'object') {
      showError(vm, '服务器返回的数据有误', toasts);
      return null;
    }
    if (json.code !== 0) {
      showError(vm, json.message || '查询失败', toasts);
      return null;
    }
    return json;
  }

  function idRules() {
    var validator = function (rule, value, callback) {
      if (ID_PATTERN.test(String(value || '').trim())) callback();
      else callback(new Error('请正确填写证件号'));
    };
    return { certno: [{ validator: validator, trigger: 'blur' }] };
  }

  function pause(ms) {
    return new Promise(function (resolve) {
      setTimeout(resolve, ms);
    });
  }

  function cellsToRow(cells) {
    var row = {};
    cells.forEach(function (value, i) {
      row['c' + i] = value;
    });
    return row;
  }

  // The query form shared by both query pages; the search button differs between them. The
  // page's shape (a missing ID field or search button, a short ID field, a reset that keeps the
  // number) comes from the control endpoint's settings, read when the page is shown.
  var queryForm = {
    mixins: [faultable],
    data: function () {
      return { form: { certno: '' }, rules: idRules(), seq: 0 };
    },
    created: function () {
      // The details of the persons this page has shown, by ID number (used when the page's
      // shape says it keeps them); gone when the page is left or reloaded.
      this.kept = {};
    },
    computed: {
      shape: function () {
        return (session.pages && session.pages[this.pageName]) || {};
      },
    },
    methods: {
      search: function () {
        var vm = this;
        this.$refs.queryForm.validate(function (valid) {
          if (valid) vm.runSearch(++vm.seq, vm.form.certno.trim());
        });
      },
      reset: function () {
        this.seq++;
        if (!this.shape.resetKeepsId) this.$refs.queryForm.resetFields();
        this.clearResults();
      },
    },
  };

  var ID_FIELD =
    '<el-form-item label="证件号码" prop="certno" v-if="shape.idField !== false">' +
    '  <el-input class="idcard-input" size="small" v-model="form.certno" placeholder="请输入证件号码"' +
    '            suffix-icon="el-icon-postcard" :maxlength="shape.idMaxLength || null"' +
    '            :key="faultKey(\'idField\')" v-if="faultShown(\'idField\')" v-faultable="\'idField\'"></el-input>' +
    '</el-form-item>';

  var RESET_BUTTON =
    '<el-button size="small" icon="el-icon-refresh" @click="reset" :key="faultKey(\'resetButton\')"' +
    '           v-if="faultShown(\'resetButton\')" v-faultable:span="\'resetButton\'">重置</el-button>';

  Vue.component('login-view', {
    mixins: [faultable],
    data: function () {
      return { form: { mobile: '', code: '' }, timer: null };
    },
    template:
      '<div class="login-container">' +
      '  <el-form class="login-form" :model="form" @submit.native.prevent>' +
      '    <h3 class="login-title">医疗保障经办服务平台</h3>' +
      '    <div class="login-tabs"><span class="login-tab">账号登录</span></div>' +
      '    <el-form-item><el-input v-model="form.mobile" placeholder="请输入手机号"' +
      '                            prefix-icon="el-icon-mobile-phone" :key="faultKey(\'loginMobileField\')"' +
      '                            v-if="faultShown(\'loginMobileField\')" v-faultable:input="\'loginMobileField\'"></el-input></el-form-item>' +
      '    <el-form-item><div class="code-row">' +
      '      <el-input v-model="form.code" placeholder="请输入验证码" prefix-icon="el-icon-key"></el-input>' +
      '      <el-button @click="sendCode">获取验证码</el-button>' +
      '    </div></el-form-item>' +
      '    <el-button type="primary" class="login-button" @click="login">登 录</el-button>' +
      '  </el-form>' +
      '</div>',
    mounted: function () {
      // Someone may log in elsewhere (another tab or the control endpoint): follow it.
      var vm = this;
      this.timer = setInterval(async function () {
        await refreshSession();
        if (session.loggedIn) location.hash = '#/Home';
      }, 500);
      vm.$once('hook:beforeDestroy', function () {
        clearInterval(vm.timer);
      });
    },
    methods: {
      sendCode: function () {
        this.$message({ message: '验证码已发送', type: 'success' });
      },
      login: async function () {
        await postJson(AUTH_PREFIX + 'login', { mobile: this.form.mobile, code: this.form.code });
        await refreshSession();
        location.hash = '#/Home';
      },
    },
  });

  Vue.component('welcome-view', {
    template: '<div class="welcome"><h2>欢迎使用医疗保障经办服务平台</h2><p>请从左侧菜单选择业务</p></div>',
  });

  Vue.component('payment-query', {
    mixins: [queryForm],
    data: function () {
      return { person: null, panes: null, pageName: 'payment' };
    },
    computed: {
      personItems: function () {
        var p = this.person;
        return [
          { label: '姓名', value: p.psnName },
          { label: '参保地', value: p.insuAdmdvsName },
          { label: '参保状态', value: p.psnInsuStas },
          { label: '性别', value: p.gend },
          { label: '人员身份', value: p.psnIdetType },
          { label: '出生日期', value: p.brdy },
          { label: '证件号码', value: p.certno },
        ];
      },
    },
    template:
      '<div class="payment-query">' +
      '  <div class="page-heading">人员缴费信息查询<small>按证件号码查询人员的参保和缴费记录</small></div>' +
      '  <el-form ref="queryForm" :model="form" :rules="rules" inline @submit.native.prevent>' +
      ID_FIELD +
      '    <el-form-item>' +
      '      <el-button class="btn-search" type="primary" size="small" icon="el-icon-search" @click="search"' +
      '                 v-if="shape.searchButton !== false && faultShown(\'searchButton\')"' +
      '                 :key="faultKey(\'searchButton\')" v-faultable="\'searchButton\'">查询</el-button>' +
      RESET_BUTTON +
      '    </el-form-item>' +
      '  </el-form>' +
      '  <div class="medical-insurance-transfer" v-if="person">' +
      '    <div class="block-title">人员参保信息</div>' +
      '    <el-form label-width="80px">' +
      '      <el-row><el-col :span="8" v-for="item in personItems" :key="item.label">' +
      '        <el-form-item :label="item.label"><el-input :value="item.value" readonly></el-input></el-form-item>' +
      '      </el-col></el-row>' +
      '    </el-form>' +
      '  </div>' +
      '  <template v-if="panes">' +
      '    <el-tabs v-for="(pane, i) in panes" :key="seq + \'-\' + i" v-show="!pane.hidden" class="tab-pane tab-font" value="detail">' +
      '      <el-tab-pane :label="pane.title" name="detail">' +
      '        <template v-if="pane.tableShown !== false">' +
      '        <el-table v-if="pane.columns.length || pane.rows.length" :data="pane.rows.map(cellsToRow)" border max-height="500"' +
      '                  :style="tableStyle(pane)">' +
      '          <el-table-column v-for="(title, c) in pane.columns" :key="c" :prop="\'c\' + c" :label="title"' +
      '                           v-bind="columnWidth(pane)"></el-table-column>' +
      '        </el-table>' +
      '        <div v-else class="no-payment">暂无缴费信息</div>' +
      '        </template>' +
      '      </el-tab-pane>' +
      '    </el-tabs>' +
      '  </template>' +
      '</div>',
    methods: {
      cellsToRow: cellsToRow,
      clearResults: function () {
        this.person = null;
        this.panes = null;
      },
      // The scrolling form: columns wider than the table, so Element adds el-table--scrollable-x.
      // The plain form: a table wide enough for the minimum widths of all its columns.
      tableStyle: function (pane) {
        return pane.form === 'scrolling'
          ? { width: '600px' }
          : { width: pane.columns.length * 150 + 40 + 'px', maxWidth: 'none' };
      },
      columnWidth: function (pane) {
        return pane.form === 'scrolling'
          ? { width: String(Math.max(160, Math.ceil(800 / pane.columns.length))) }
          : { 'min-width': '150' };
      },
      runSearch: async function (seq, certno) {
        this.clearResults();
        var kept = this.shape.keepsDetails && this.kept[certno];
        if (kept) {
          this.refreshKept(seq, certno, kept);
          return;
        }
        var first = await callApi(this, 'queryPsnBaseInfoByCertno', { certno: certno });
        if (!first || seq !== this.seq) return;
        // A page that renders its answers late: the person block and the panes some time
        // after the last answer, the tables in the panes later still.
        var render = first.data.render || {};
        if (!render.resultLateMs) this.person = first.data;
        var detailPath = DETAIL_PATHS[first.data.insutype];
        if (!detailPath) return;
        var detail = await callApi(this, detailPath, { certno: certno });
        if (!detail || seq !== this.seq) return;
        if (render.resultLateMs) {
          await pause(render.resultLateMs);
          if (seq !== this.seq) return;
          this.person = first.data;
        }
        var panes = detail.data.panes.map(function (pane) {
          return Object.assign({ tableShown: !render.tableLateMs }, pane);
        });
        this.panes = panes;
        this.kept[certno] = { person: first.data, detailPath: detailPath };
        if (render.tableLateMs) {
          await pause(render.tableLateMs);
          if (seq !== this.seq) return;
          panes.forEach(function (pane) {
            pane.tableShown = true;
          });
        }
      },
      // A person shown before: the kept person block at once; the person and the payment
      // details (whose kind the page knows already) asked for together, each shown as it comes.
      refreshKept: function (seq, certno, kept) {
        var vm = this;
        this.person = kept.person;
        callApi(this, 'queryPsnBaseInfoByCertno', { certno: certno }).then(function (first) {
          if (first && seq === vm.seq) vm.person = first.data;
        });
        callApi(this, kept.detailPath, { certno: certno }).then(function (detail) {
          if (detail && seq === vm.seq) vm.panes = detail.data.panes;
        });
      },
    },
  });

  Vue.component('personal-info', {
    mixins: [queryForm],
    data: function () {
      return { basic: null, insured: null, treat: null, pageName: 'personal' };
    },
    template:
      '<div class="personal-info">' +
      '  <div class="page-heading">人员参保信息查询<small>按证件号码查询人员的参保单位和待遇</small></div>' +
      '  <el-form ref="queryForm" :model="form" :rules="rules" inline @submit.native.prevent>' +
      ID_FIELD +
      '    <el-form-item>' +
      '      <el-button type="primary" size="small" icon="el-icon-search" @click="search"' +
      '                 v-if="shape.searchButton !== false && faultShown(\'searchButton\')"' +
      '                 :key="faultKey(\'searchButton\')" v-faultable="\'searchButton\'">查询</el-button>' +
      RESET_BUTTON +
      '    </el-form-item>' +
      '  </el-form>' +
      '  <div class="person-basic" v-if="basic">' +
      '    <div class="block-title">人员基本信息</div>' +
      '    <el-form label-width="80px" inline>' +
      '      <el-form-item label="姓名"><el-input :value="basic.psnName" readonly></el-input></el-form-item>' +
      '      <el-form-item label="性别"><el-input :value="basic.gend" readonly></el-input></el-form-item>' +
      '      <el-form-item label="出生日期"><el-input :value="basic.brdy" readonly></el-input></el-form-item>' +
      '    </el-form>' +
      '  </div>' +
      '  <div class="insured-list" v-if="insured">' +
      '    <div class="block-title">参保信息</div>' +
      '    <el-table :data="insured.rows.map(cellsToRow)" border :show-header="insured.showHeader">' +
      '      <el-table-column v-for="(title, c) in insured.columns" :key="c" :prop="\'c\' + c" :label="title"></el-table-column>' +
      '    </el-table>' +
      '  </div>' +
      '  <div class="treat-info" v-if="treat">待遇享受状态：{{ treat.treatStas }}</div>' +
      '</div>',
    methods: {
      cellsToRow: cellsToRow,
      clearResults: function () {
        this.basic = null;
        this.insured = null;
        this.treat = null;
      },
      runSearch: async function (seq, certno) {
        this.clearResults();
        var kept = this.shape.keepsDetails && this.kept[certno];
        if (kept) {
          // A person shown before: the kept details at once, and only the treatment status,
          // which may have changed, asked for again.
          this.basic = kept.basic;
          this.insured = kept.insured;
          this.show(seq, 'treat', await callApi(this, 'terms/getPerMedTreatInfo', { certno: certno }));
          return;
        }
        if (this.shape.callsAtOnce) {
          this.askAtOnce(seq, certno);
          return;
        }
        var basic = await callApi(this, 'queryPsnBasInfo', { certno: certno });
        if (!this.show(seq, 'basic', basic)) return;
        var insured = await callApi(this, 'queryInsPsnList', { certno: certno });
        if (!this.show(seq, 'insured', insured)) return;
        this.keep(certno);
        var treat = await callApi(this, 'terms/getPerMedTreatInfo', { certno: certno });
        this.show(seq, 'treat', treat);
      },
      // The three calls sent together, each answer shown as it comes.
      askAtOnce: function (seq, certno) {
        var vm = this;
        [
          ['queryPsnBasInfo', 'basic'],
          ['queryInsPsnList', 'insured'],
          ['terms/getPerMedTreatInfo', 'treat'],
        ].forEach(function (call) {
          callApi(vm, call[0], { certno: certno }).then(function (json) {
            if (vm.show(seq, call[1], json) && vm.basic && vm.insured) vm.keep(certno);
          });
        });
      },
      // Shows an answer of search `seq` in `part`; false when it failed or the search is over.
      show: function (seq, part, json) {
        if (!json || seq !== this.seq) return false;
        this[part] = json.data;
        return true;
      },
      keep: function (certno) {
        this.kept[certno] = { basic: this.basic, insured: this.insured };
      },
    },
  });

  Vue.component('portal-layout', {
    mixins: [faultable],
    props: ['route'],
    data: function () {
      return { sidebarOpened: false };
    },
    computed: {
      title: function () {
        return TITLES[this.route];
      },
    },
    template:
      '<div class="app-wrapper" :class="sidebarOpened ? \'openSidebar\' : \'hideSidebar\'">' +
      '  <div class="sidebar-container">' +
      '    <div class="sidebar-logo">{{ sidebarOpened ? "医保经办服务" : "医保" }}</div>' +
      '    <el-menu :collapse="!sidebarOpened" :collapse-transition="false" :default-active="route"' +
      '             background-color="#304156" text-color="#bfcbd9" active-text-color="#409EFF" @select="open">' +
      '      <el-submenu index="grs">' +
      '        <template slot="title"><i class="el-icon-user"></i><span :key="faultKey(\'menuGroup\')"' +
      '          v-if="faultShown(\'menuGroup\')" v-faultable="\'menuGroup\'">个人信息查询服务</span></template>' +
      '        <el-menu-item index="/grs/paymentQuery"><span :key="faultKey(\'paymentMenuEntry\')"' +
      '          v-if="faultShown(\'paymentMenuEntry\')" v-faultable="\'paymentMenuEntry\'">参保缴费查询</span></el-menu-item>' +
      '        <el-menu-item index="/grs/personalInfo"><span :key="faultKey(\'personalMenuEntry\')"' +
      '          v-if="faultShown(\'personalMenuEntry\')" v-faultable="\'personalMenuEntry\'">个人参保信息</span></el-menu-item>' +
      '      </el-submenu>' +
      '    </el-menu>' +
      '  </div>' +
      '  <div class="main-container">' +
      '    <div class="navbar">' +
      '      <div class="hamburger-container" @click="sidebarOpened = !sidebarOpened">' +
      '        <svg class="hamburger" :class="{ \'is-active\': sidebarOpened }" viewBox="0 0 1024 1024"' +
      '             :key="faultKey(\'menuToggle\')" v-if="faultShown(\'menuToggle\')" v-faultable="\'menuToggle\'">' +
      '          <path d="M128 192h768v96H128zM128 464h768v96H128zM128 736h768v96H128z"></path>' +
      '        </svg>' +
      '      </div>' +
      '      <span class="navbar-title">{{ title }}</span>' +
      '      <span class="navbar-user">经办人员<a @click="logout">退出</a></span>' +
      '    </div>' +
      '    <section class="app-main">' +
      '      <div class="app-main" :key="route">' +
      '        <payment-query v-if="route === \'/grs/paymentQuery\'"></payment-query>' +
      '        <personal-info v-else-if="route === \'/grs/personalInfo\'"></personal-info>' +
      '        <welcome-view v-else></welcome-view>' +
      '      </div>' +
      '    </section>' +
      '  </div>' +
      '</div>',
    methods: {
      open: function (index) {
        location.hash = '#' + index;
      },
      logout: async function () {
        await postJson(AUTH_PREFIX + 'logout', {});
        location.hash = '#/login';
      },
    },
  });

  function routeOf(hash) {
    var route = hash.replace(/^#/, '');
    return ROUTES.indexOf(route) >= 0 ? route : '/Home';
  }

  new Vue({
    el: '#app',
    data: { ready: false, route: '/Home' },
    template:
      '<div id="portal" v-if="ready">' +
      '  <login-view v-if="route === \'/login\'"></login-view>' +
      '  <portal-layout v-else :route="route"></portal-layout>' +
      '</div>',
    created: function () {
      window.addEventListener('hashchange', this.follow);
      this.follow();
    },
    methods: {
      // Shows the view of the address, or the login view while no one is logged in.
      follow: async function () {
        await refreshSession();
        var route = routeOf(location.hash);
        if (!session.loggedIn && route !== '/login') {
          location.replace('#/login');
          return;
        }
        if (session.loggedIn && route === '/login') {
          location.replace('#/Home');
          return;
        }
        if (location.hash !== '#' + route) {
          location.replace('#' + route);
          return;
        }
        this.route = route;
        this.ready = true;
      },
    },
  });
})();
