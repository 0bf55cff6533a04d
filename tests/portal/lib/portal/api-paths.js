'use strict';
// The portal API paths the pages call, keyed by their last segment, which is also the key
// a scenario uses to change one response.

const API_PREFIX = '/hsa-local/api/hsa-pss-grs/web/grs/';

const API_PATHS = {
  queryPsnBaseInfoByCertno: `${API_PREFIX}queryPsnBaseInfoByCertno`,
  queryUebmiClctDetl: `${API_PREFIX}terms/queryUebmiClctDetl`,
  queryUrbmiClctDetl: `${API_PREFIX}terms/queryUrbmiClctDetl`,
  queryPsnBasInfo: `${API_PREFIX}queryPsnBasInfo`,
  queryInsPsnList: `${API_PREFIX}queryInsPsnList`,
  getPerMedTreatInfo: `${API_PREFIX}terms/getPerMedTreatInfo`,
};

// The first call of a search on each page; these are the calls the search counters count.
const SEARCH_STARTS = {
  queryPsnBaseInfoByCertno: 'payment',
  queryPsnBasInfo: 'unit',
};

const AUTH_PATHS = {
  session: '/hsa-local/api/auth/session',
  login: '/hsa-local/api/auth/login',
  logout: '/hsa-local/api/auth/logout',
};

module.exports = { API_PREFIX, API_PATHS, SEARCH_STARTS, AUTH_PATHS };
