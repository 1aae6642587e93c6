/*
 * Declares a single function, low(), and pulls in no other header.
 */
#pragma once
int low();
