#!/bin/sh
echo not from the service
