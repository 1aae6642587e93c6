# The e-mail composer, on recording platform parts (no mail program is started).
tessaro_test(friends_composer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/email_composer_test.cpp
  LIBS friends_view tessaro_fake_service test_support)
