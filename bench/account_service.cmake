# The account client: composing and signing a request against a bare JSON
# text and HMAC of the same body, and a log-in round trip over loopback
# HTTPS against a bare QNetworkAccessManager POST, in the same run.
if(TARGET cloud AND TARGET practyx_https_support)
  practyx_bench(bench_account_service SOURCES ${CMAKE_CURRENT_LIST_DIR}/account_service.cpp
                DEPS cloud practyx_https_support)
endif()
