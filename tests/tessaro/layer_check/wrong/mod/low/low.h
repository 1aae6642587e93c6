/*
 * Declares low() without includes; the dependency on high is in low.cpp alone.
 */
#pragma once
int low();
